// tonetool: looks into sound images, plays them out, takes them apart and
// cuts looping sounds into the three parts of a repeat image.
#include "tonetool/tonetool.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cinttypes>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "soundimage/wav-read.h"
#include "tonetool/image-read.h"
#include "tonetool/tone-io.h"
#include "tonetool/tone-stats.h"
#include "tonetool/wav-write.h"
#include "version.h"

namespace {

constexpr double TONETOOL_RATE = 8000.0;

// An error on its way to tonetool_main, which prints it; outputs not yet
// published are removed as the stack unwinds.
struct tool_error {
  int status;
  std::string text;
};

[[noreturn]] void tool_fail(int status, const std::string& subject, const std::string& what) {
  throw tool_error{status, subject + ": error: " + what};
}


// ---------------------------------------------------------------- inputs

struct input_file {
  std::string path;
  platform_file fd = -1;
  uint64_t size = 0;
  input_file() = default;
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;
  ~input_file() { platform_close(fd); }
};

void input_open(input_file& in, const std::string& path) {
  in.path = path;
  if (!platform_open_regular(path.c_str(), &in.fd, &in.size)) {
    tool_fail(1, path, "cannot open: " + io_why_not_input(path));
  }
}

// Exactly n bytes at offset; a shorter file or a read error ends the run.
std::vector<uint8_t> input_read(const input_file& in, uint64_t offset, size_t n) {
  std::vector<uint8_t> bytes(n);
  const int64_t got = platform_read_at(in.fd, offset, bytes.data(), n);
  if (got < 0) {
    tool_fail(1, in.path, "cannot read: " + io_last_error("read error"));
  }
  if (static_cast<size_t>(got) != n) {
    tool_fail(1, in.path, "the file shrank while it was read");
  }
  return bytes;
}

image_layout image_open(input_file& in, const std::string& path) {
  input_open(in, path);
  uint8_t head[IMAGE_HEADER_MAX];
  const int64_t got = platform_read_at(in.fd, 0, head, sizeof head);
  if (got < 0) {
    tool_fail(1, path, "cannot read: " + io_last_error("read error"));
  }
  return image_check(head, static_cast<size_t>(got), in.size);
}

// --------------------------------------------------------------- outputs

// A caught signal on its way to tonetool_main, which ends the process by it
// once the outputs are gone.
struct tool_interrupted {};

// The outputs of one run: all of them appear, or none does.
class output_set {
 public:
  // Refuses the run before any input is looked at when an output path is
  // taken or given twice.
  explicit output_set(std::vector<std::string> paths) : paths_(std::move(paths)) {
    // "a.wav" and "./a.wav" are one file too.
    auto same = [](const std::string& a, const std::string& b) {
      std::error_code error;
      const auto full_a = std::filesystem::absolute(a, error).lexically_normal();
      const auto full_b = std::filesystem::absolute(b, error).lexically_normal();
      return a == b || (!error && full_a == full_b);
    };
    for (size_t i = 0; i < paths_.size(); i++) {
      for (size_t j = 0; j < i; j++) {
        if (same(paths_[i], paths_[j])) {
          tool_fail(2, paths_[i], "given as two outputs");
        }
      }
      std::error_code error;
      const auto type = std::filesystem::symlink_status(paths_[i], error).type();
      if (type != std::filesystem::file_type::not_found &&
          type != std::filesystem::file_type::none) {
        tool_fail(1, paths_[i], "file exists; tonetool never overwrites a file");
      }
    }
    outs_.resize(paths_.size());
  }
  output_set(const output_set&) = delete;
  output_set& operator=(const output_set&) = delete;

  ~output_set() {
    for (platform_output& out : outs_) platform_output_discard(&out);
  }

  const std::string& path(size_t i) const { return paths_[i]; }

  FILE* create(size_t i) {
    errno = 0;
    switch (platform_output_create(&outs_[i], paths_[i].c_str())) {
      case platform_status::ok:
        return outs_[i].file;
      case platform_status::exists:
        tool_fail(1, paths_[i], "file exists; tonetool never overwrites a file");
      case platform_status::failed:
        break;
    }
    tool_fail(1, paths_[i], "cannot write: " + io_last_error("cannot be created"));
  }

  // Gives every output its name. If one cannot have it, those already
  // published are removed again, so that a run leaves all or none.
  void publish() {
    for (size_t i = 0; i < outs_.size(); i++) {
      errno = 0;
      const platform_status status = platform_output_publish(&outs_[i]);
      if (status != platform_status::ok || platform_signal_caught() != 0) {
        const std::string error = io_last_error("cannot be published");
        const size_t published = status == platform_status::ok ? i + 1 : i;
        for (size_t j = 0; j < published; j++) {
          std::error_code ignored;
          std::filesystem::remove(paths_[j], ignored);
        }
        if (platform_signal_caught() != 0) throw tool_interrupted{};
        if (status == platform_status::exists) {
          tool_fail(1, paths_[i], "file exists; it appeared while tonetool wrote it");
        }
        tool_fail(1, paths_[i], "cannot write: " + error);
      }
    }
  }

 private:
  std::vector<std::string> paths_;
  std::vector<platform_output> outs_;
};

// Bytes of an input, written `times` times in a row.
struct byte_range {
  uint64_t offset;
  uint64_t size;
  uint64_t times = 1;
};

// Writes a WAV whose samples are the given ranges of in, one after another.
void write_wav(output_set& set, size_t i, const input_file& in,
               const std::vector<byte_range>& ranges) {
  const std::string& path = set.path(i);
  uint64_t total = 0;
  for (const byte_range& range : ranges) {
    // Divided rather than multiplied, so that a huge count cannot wrap.
    if (range.size > 0 && range.times > (WAV_MAX_SAMPLES - total) / range.size) {
      tool_fail(1, path, text_format("more samples than a WAV file holds (%" PRIu64 ")", WAV_MAX_SAMPLES));
    }
    total += range.size * range.times;
  }
  FILE* out = set.create(i);
  uint8_t header[WAV_HEADER_SIZE];
  wav_header(header, static_cast<uint32_t>(total));
  errno = 0;
  bool written = std::fwrite(header, 1, sizeof header, out) == sizeof header;
  for (const byte_range& range : ranges) {
    if (range.size == 0) continue;
    // A short part played many times is read once and written from memory,
    // not copied by the kernel once per loop.
    if (range.times > 1 && range.size <= (uint64_t{1} << 20)) {
      const std::vector<uint8_t> part = input_read(in, range.offset, static_cast<size_t>(range.size));
      for (uint64_t t = 0; written && t < range.times; t++) {
        if (platform_signal_caught() != 0) throw tool_interrupted{};
        written = std::fwrite(part.data(), 1, part.size(), out) == part.size();
      }
      continue;
    }
    for (uint64_t t = 0; written && t < range.times; t++) {
      switch (io_copy_range(in.fd, range.offset, out, range.size)) {
        case io_status::ok:
          break;
        case io_status::short_input:
          tool_fail(1, in.path, "the file shrank while it was read");
        case io_status::read_error:
          tool_fail(1, in.path, "cannot read: " + io_last_error("read error"));
        case io_status::write_error:
          written = false;
          break;
        case io_status::interrupted:
          throw tool_interrupted{};
      }
    }
  }
  if (written && (total & 1) != 0) {
    written = std::fputc(0, out) != EOF;  // the RIFF pad byte
  }
  if (!written) {
    tool_fail(1, path, "cannot write: " + io_last_error("write error"));
  }
}

// ------------------------------------------------------------------ info

double seconds(uint64_t samples) { return static_cast<double>(samples) / TONETOOL_RATE; }

struct seam_report {
  const char* name;
  bool present;  // both sides hold samples
  stats_seam seam;
};

struct info_report {
  image_layout image;
  stats_part stats[3];
  std::vector<seam_report> seams;
};

// The samples at the edges of a part, as far as a seam measurement looks.
std::vector<uint8_t> part_head(const input_file& in, const image_part& part) {
  const uint64_t n = part.size < STATS_SEAM_WINDOW + 1 ? part.size : STATS_SEAM_WINDOW + 1;
  return input_read(in, part.address, static_cast<size_t>(n));
}

std::vector<uint8_t> part_tail(const input_file& in, const image_part& part) {
  const uint64_t n = part.size < STATS_SEAM_WINDOW + 1 ? part.size : STATS_SEAM_WINDOW + 1;
  return input_read(in, part.address + part.size - n, static_cast<size_t>(n));
}

seam_report measure(const char* name, const std::vector<uint8_t>& before,
                    const std::vector<uint8_t>& after) {
  seam_report report{name, !before.empty() && !after.empty(), {}};
  if (report.present) {
    report.seam = stats_measure_seam(before.data(), before.size(), after.data(), after.size());
  }
  return report;
}

void info_measure(const input_file& in, info_report& report) {
  static uint8_t block[256 * 1024];
  const image_layout& image = report.image;
  for (int i = 0; i < image.parts; i++) {
    uint64_t offset = image.part[i].address;
    uint64_t left = image.part[i].size;
    while (left > 0) {
      const size_t want = left < sizeof block ? static_cast<size_t>(left) : sizeof block;
      const int64_t got = platform_read_at(in.fd, offset, block, want);
      if (got < 0) tool_fail(1, in.path, "cannot read: " + io_last_error("read error"));
      if (static_cast<size_t>(got) != want) tool_fail(1, in.path, "the file shrank while it was read");
      stats_add(report.stats[i], block, want);
      offset += want;
      left -= want;
    }
  }
  if (image.type == IMAGE_REPEAT) {
    const auto start_tail = part_tail(in, image.part[0]);
    const auto repeat_head = part_head(in, image.part[1]);
    const auto repeat_tail = part_tail(in, image.part[1]);
    const auto end_head = part_head(in, image.part[2]);
    report.seams.push_back(measure("start->repeat", start_tail, repeat_head));
    report.seams.push_back(measure("loop", repeat_tail, repeat_head));
    report.seams.push_back(measure("repeat->end", repeat_tail, end_head));
  }
}

// Adding 0.0 turns a rounded -0 into 0, which prints without a sign.
double rounded(double value, double unit) { return std::round(value / unit) * unit + 0.0; }

nlohmann::ordered_json info_json(const std::string& path, const info_report& report) {
  const image_layout& image = report.image;
  nlohmann::ordered_json json;
  json["image"] = path;
  json["valid"] = image.fault == image_fault::none;
  if (image.fault != image_fault::none) {
    json["fault"] = {{"field", image.fault_field},
                     {"offset", image.fault_offset},
                     {"message", image.message}};
    return json;
  }
  json["type"] = image.type == IMAGE_REPEAT ? "repeat" : "one-shot";
  json["size"] = image.file_size;
  json["header_size"] = image.header_size;
  uint64_t samples = 0;
  json["parts"] = nlohmann::ordered_json::array();
  for (int i = 0; i < image.parts; i++) {
    const stats_part& stats = report.stats[i];
    const bool empty = stats.samples == 0;
    samples += image.part[i].size;
    json["parts"].push_back({
        {"name", image.part[i].name},
        {"address", image.part[i].address},
        {"size", image.part[i].size},
        {"seconds", seconds(image.part[i].size)},
        {"dc_offset", empty ? nlohmann::ordered_json() : nlohmann::ordered_json(rounded(stats_dc_offset(stats), 0.01))},
        {"clipped", stats.clipped},
        {"peak", empty ? nlohmann::ordered_json() : nlohmann::ordered_json(stats.peak)},
    });
  }
  json["samples"] = samples;
  json["seconds"] = seconds(samples);
  json["seams"] = nlohmann::ordered_json::array();
  for (const seam_report& seam : report.seams) {
    json["seams"].push_back({
        {"name", seam.name},
        {"step", seam.present ? nlohmann::ordered_json(seam.seam.step) : nlohmann::ordered_json()},
        {"typical", seam.present ? nlohmann::ordered_json(rounded(seam.seam.typical, 0.1)) : nlohmann::ordered_json()},
        {"click", seam.present && seam.seam.flagged},
    });
  }
  return json;
}

void info_text(const std::string& path, const info_report& report) {
  const image_layout& image = report.image;
  uint64_t samples = 0;
  for (int i = 0; i < image.parts; i++) samples += image.part[i].size;
  std::printf("%s: %s image, %" PRIu64 " bytes: %" PRIu32 "-byte header, %" PRIu64
              " samples, %.6f s\n",
              path.c_str(), image.type == IMAGE_REPEAT ? "repeat" : "one-shot", image.file_size,
              image.header_size, samples, seconds(samples));
  std::printf("part     address       bytes     seconds       dc  clipped  peak\n");
  for (int i = 0; i < image.parts; i++) {
    const stats_part& stats = report.stats[i];
    std::printf("%-7s  0x%06" PRIX64 "  %10" PRIu64 "  %10.6f", image.part[i].name,
                image.part[i].address, image.part[i].size, seconds(image.part[i].size));
    if (stats.samples == 0) {
      std::printf("        -  %7" PRIu64 "     -\n", stats.clipped);
    } else {
      std::printf("  %+7.2f  %7" PRIu64 "  %4d\n", rounded(stats_dc_offset(stats), 0.01),
                  stats.clipped, stats.peak);
    }
  }
  if (!report.seams.empty()) {
    std::printf("seam            step  typical\n");
    for (const seam_report& seam : report.seams) {
      if (!seam.present) {
        std::printf("%-14s     -        -\n", seam.name);
      } else {
        std::printf("%-14s  %4d  %7.1f%s\n", seam.name, seam.seam.step, seam.seam.typical,
                    seam.seam.flagged ? "  CLICK" : "");
      }
    }
  }
}

int run_info(const std::string& path, bool json) {
  input_file in;
  info_report report;
  report.image = image_open(in, path);
  const bool valid = report.image.fault == image_fault::none;
  if (valid) {
    info_measure(in, report);
  }
  if (json) {
    std::printf("%s\n", info_json(path, report).dump(2).c_str());
  } else if (valid) {
    info_text(path, report);
  }
  if (!valid) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: error: %s\n", path.c_str(), report.image.message.c_str());
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------- unpack, play

image_layout image_open_valid(input_file& in, const std::string& path) {
  image_layout image = image_open(in, path);
  if (image.fault != image_fault::none) {
    tool_fail(1, path, image.message);
  }
  return image;
}

int run_unpack(const std::string& path, const std::vector<std::string>& outputs) {
  if (outputs.size() != 1 && outputs.size() != 3) {
    tool_fail(2, "unpack", "give one WAV file for a one-shot image or three for a repeat image");
  }
  output_set set(outputs);
  input_file in;
  const image_layout image = image_open_valid(in, path);
  if (static_cast<size_t>(image.parts) != outputs.size()) {
    tool_fail(2, path,
              text_format("a %s image unpacks into %d WAV file%s, %" PRIu64 " given",
                     image.type == IMAGE_REPEAT ? "repeat" : "one-shot", image.parts,
                     image.parts == 1 ? "" : "s", static_cast<uint64_t>(outputs.size())));
  }
  for (int i = 0; i < image.parts; i++) {
    write_wav(set, static_cast<size_t>(i), in, {{image.part[i].address, image.part[i].size}});
  }
  set.publish();
  return 0;
}

int run_play(const std::string& path, const std::string& output, uint32_t loops) {
  output_set set({output});
  input_file in;
  const image_layout image = image_open_valid(in, path);
  std::vector<byte_range> ranges;
  if (image.type == IMAGE_ONESHOT) {
    ranges.push_back({image.part[0].address, image.part[0].size});
  } else {
    ranges.push_back({image.part[0].address, image.part[0].size});
    ranges.push_back({image.part[1].address, image.part[1].size, loops});
    ranges.push_back({image.part[2].address, image.part[2].size});
  }
  write_wav(set, 0, in, ranges);
  set.publish();
  return 0;
}

// ----------------------------------------------------------------- split

int run_split(const std::string& path, const std::vector<std::string>& outputs,
              const std::string& loop_text, bool snap);

}  // namespace

std::optional<tonetool_loop> tonetool_parse_loop(const std::string& text) {
  auto point = [](const std::string& word) -> std::optional<uint64_t> {
    if (word.empty()) return std::nullopt;
    const bool in_seconds = word.back() == 's';
    const std::string number = in_seconds ? word.substr(0, word.size() - 1) : word;
    if (number.empty()) return std::nullopt;
    size_t dots = 0;
    for (char c : number) {
      if (c == '.') {
        dots++;
      } else if (c < '0' || c > '9') {
        return std::nullopt;
      }
    }
    if (!in_seconds) {
      if (dots > 0 || number.size() > 10) return std::nullopt;
      return std::stoull(number);
    }
    if (dots > 1 || number == "." || number.size() > 16) return std::nullopt;
    // Seconds are read digit by digit, so "0.1s" is 800 samples exactly.
    const double value = std::strtod(number.c_str(), nullptr);
    return static_cast<uint64_t>(std::llround(value * TONETOOL_RATE));
  };
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const auto from = point(text.substr(0, colon));
  const auto to = point(text.substr(colon + 1));
  if (!from || !to) return std::nullopt;
  return tonetool_loop{*from, *to};
}

int tonetool_main(int argc, char** argv) {
  platform_stdio_binary();
  platform_signals_init();
  CLI::App app{"tonetool - looks into, plays and cuts sound EEPROM images", "tonetool"};
  app.set_version_flag("--version", "tonetool " TOOLS_VERSION);
  app.require_subcommand(1);

  std::string image_path;
  bool json = false;
  auto* info = app.add_subcommand("info", "Check an image and measure its parts and seams");
  info->add_option("IMAGE", image_path, "Sound image")->required();
  info->add_flag("--json", json, "Print the report as JSON");

  std::vector<std::string> outputs;
  auto* unpack = app.add_subcommand("unpack", "Write an image's parts as WAV files");
  unpack->add_option("IMAGE", image_path, "Sound image")->required();
  unpack->add_option("WAV", outputs, "One WAV (one-shot) or START REPEAT END (repeat)")
      ->required()
      ->expected(1, 3);

  std::string play_output;
  uint32_t loops = 3;
  auto* play = app.add_subcommand("play", "Write what the player plays as one WAV file");
  play->add_option("IMAGE", image_path, "Sound image")->required();
  play->add_option("WAV", play_output, "Output WAV file")->required();
  play->add_option("--loops", loops, "Times the repeat part is played (default 3)");

  std::string input_path;
  std::string loop_text;
  bool snap = false;
  auto* split = app.add_subcommand("split", "Cut a looping WAV into start, repeat and end");
  split->add_option("WAV", input_path, "8-bit mono 8000 Hz WAV with a loop")->required();
  split->add_option("PARTS", outputs, "START REPEAT END output WAV files")->required()->expected(3);
  split->add_option("--loop", loop_text,
                    "FROM:TO: the repeat part, in samples or seconds (\"1.5s\"), TO excluded");
  split->add_flag("--snap", snap, "Move each loop point onto a rising midpoint crossing nearby");

  // CLI11 reports an unknown subcommand as a missing one; name it instead.
  bool known = argc < 2 || argv[1][0] == '-';
  for (const CLI::App* sub : app.get_subcommands({})) {
    known = known || sub->get_name() == argv[1];
  }
  if (!known) {
    std::fprintf(stderr,
                 "tonetool: unknown subcommand '%s' (info, unpack, play, split)\n"
                 "Run with --help for more information.\n",
                 argv[1]);
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  int status = 0;
  try {
    if (*info) {
      status = run_info(image_path, json);
    } else if (*unpack) {
      status = run_unpack(image_path, outputs);
    } else if (*play) {
      status = run_play(image_path, play_output, loops);
    } else if (*split) {
      status = run_split(input_path, outputs, loop_text, snap);
    }
  } catch (const tool_error& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.text.c_str());
    status = e.status;
  } catch (const tool_interrupted&) {
    status = 1;
  }
  // Interrupted before every output was published: the outputs are gone
  // (the handler removed them, the unwinding closed them); end as the
  // signal says. One caught after publication changes nothing.
  if (status != 0 && platform_signal_caught() != 0) {
    std::fflush(stdout);
    platform_signal_exit(platform_signal_caught());
  }
  if (std::fflush(stdout) != 0 && status == 0) {
    std::fprintf(stderr, "tonetool: cannot write to standard output\n");
    status = 1;
  }
  return status;
}

namespace {

// What a WAV verdict means, in tonetool's words (tonepack prints the same
// verdicts as its fixed messages).
std::string wav_verdict(wav_status status) {
  const char* what = "no complete data chunk (unsupported chunk layout)";
  switch (status) {
    case wav_status::not_wave:
      what = "not a WAV file (RIFF WAVE with the fmt chunk first)";
      break;
    case wav_status::not_pcm:
      what = "not PCM";
      break;
    case wav_status::not_monoral:
      what = "not mono";
      break;
    case wav_status::sampling_rate:
      what = "not 8000 samples per second";
      break;
    case wav_status::data_speed:
      what = "not 8000 bytes per second";
      break;
    case wav_status::bit_sample:
      what = "not 8 bits per sample";
      break;
    default:
      break;
  }
  return std::string(what) + "; split takes 8-bit mono PCM at 8000 samples per second";
}

// A WAV input to split: its samples are bytes data_offset onwards.
struct split_input {
  input_file file;
  std::unique_ptr<wav_input> wav = std::make_unique<wav_input>();
  wav_layout layout;
  ~split_input() {
    wav_close(wav.get());
    file.fd = -1;  // closed with the WAV input
  }

  // Samples [from, to) of the data, which must lie inside it.
  std::vector<uint8_t> samples(uint64_t from, uint64_t to) {
    return input_read(file, layout.data_offset + from, static_cast<size_t>(to - from));
  }
};

// The loop seam: the loop's last samples, then its first ones again.
stats_seam loop_seam(split_input& in, uint64_t from, uint64_t to) {
  const uint64_t reach = STATS_SEAM_WINDOW + 1;
  const auto tail = in.samples(to - from > reach ? to - reach : from, to);
  const auto head = in.samples(from, to - from > reach ? from + reach : to);
  return stats_measure_seam(tail.data(), tail.size(), head.data(), head.size());
}

// The rising crossing nearest to point, within STATS_SNAP_WINDOW.
std::optional<uint64_t> snap_point(split_input& in, uint64_t point) {
  const uint64_t n = in.layout.data_size;
  const uint64_t first = point > STATS_SNAP_WINDOW + 1 ? point - STATS_SNAP_WINDOW - 1 : 0;
  const uint64_t last = point + STATS_SNAP_WINDOW + 1 < n ? point + STATS_SNAP_WINDOW + 1 : n;
  const auto window = in.samples(first, last);
  const auto found = stats_rising_crossing(window.data(), window.size(),
                                           static_cast<size_t>(point - first), STATS_SNAP_WINDOW);
  if (!found) return std::nullopt;
  return first + *found;
}

void print_loop(const char* what, uint64_t from, uint64_t to, const char* source,
                const stats_seam& seam) {
  std::printf("%s %" PRIu64 ":%" PRIu64 "%s: %" PRIu64 " samples, seam step %d (typical %.1f)%s\n",
              what, from, to, source, to - from, seam.step, seam.typical,
              seam.flagged ? " CLICK" : "");
}

int run_split(const std::string& path, const std::vector<std::string>& outputs,
              const std::string& loop_text, bool snap) {
  std::optional<tonetool_loop> given;
  if (!loop_text.empty()) {
    given = tonetool_parse_loop(loop_text);
    if (!given) {
      tool_fail(2, "--loop " + loop_text,
                "expected FROM:TO, each a sample number or seconds with an s suffix");
    }
  }
  output_set set(outputs);
  split_input in;
  in.file.path = path;
  switch (wav_open(in.wav.get(), path.c_str())) {
    case wav_status::ok:
      break;
    default:
      tool_fail(1, path, "cannot open: " + io_why_not_input(path));
  }
  in.file.fd = in.wav->file;
  in.file.size = in.wav->size;
  const wav_status checked = wav_check(in.wav.get(), &in.layout);
  if (checked == wav_status::interrupted) throw tool_interrupted{};
  if (checked != wav_status::ok) tool_fail(1, path, wav_verdict(checked));
  const uint64_t n = in.layout.data_size;

  uint64_t from = 0, to = 0;
  std::string source;
  if (given) {
    from = given->from;
    to = given->to;
    source = " (--loop)";
  } else {
    wav_loop marker;
    switch (wav_find_loop(in.wav.get(), in.layout, &marker)) {
      case wav_loop_status::absent:
        tool_fail(1, path, "no loop marker (smpl chunk); give the loop with --loop FROM:TO");
      case wav_loop_status::malformed:
        tool_fail(1, path, "the smpl chunk is cut short or declares more loops than it holds");
      case wav_loop_status::interrupted:
        throw tool_interrupted{};
      case wav_loop_status::found:
        break;
    }
    if (marker.loops == 0) {
      tool_fail(1, path, "the smpl chunk holds no loop; give the loop with --loop FROM:TO");
    }
    if (marker.end < marker.start) {
      tool_fail(1, path,
                text_format("the smpl chunk's first loop, samples %" PRIu32 " to %" PRIu32
                       ", ends before it starts",
                       marker.start, marker.end));
    }
    if (marker.end >= n) {
      tool_fail(1, path,
                text_format("the smpl chunk's first loop, samples %" PRIu32 " to %" PRIu32
                       ", lies outside the data (%" PRIu64 " samples)",
                       marker.start, marker.end, n));
    }
    from = marker.start;
    to = uint64_t{marker.end} + 1;  // the chunk names the loop's last sample
    source = " (smpl chunk)";
  }
  if (given && !(from < to && to <= n)) {
    tool_fail(1, path,
              text_format("the loop %" PRIu64 ":%" PRIu64 " %s (%" PRIu64 " samples)", from, to,
                     from >= to ? "holds no sample" : "lies outside the data", n));
  }

  print_loop("loop", from, to, source.c_str(), loop_seam(in, from, to));
  if (snap) {
    const auto snapped_from = snap_point(in, from);
    const auto snapped_to = snap_point(in, to);
    if (!snapped_from) {
      std::printf("no rising midpoint crossing within %" PRIu64 " samples of %" PRIu64
                  "; it stays\n",
                  static_cast<uint64_t>(STATS_SNAP_WINDOW), from);
    }
    if (!snapped_to) {
      std::printf("no rising midpoint crossing within %" PRIu64 " samples of %" PRIu64
                  "; it stays\n",
                  static_cast<uint64_t>(STATS_SNAP_WINDOW), to);
    }
    const uint64_t new_from = snapped_from.value_or(from);
    const uint64_t new_to = snapped_to.value_or(to);
    if (new_from >= new_to) {
      tool_fail(1, path,
                text_format("--snap: the crossings found, %" PRIu64 " and %" PRIu64
                       ", leave no loop; cut without --snap or give another loop",
                       new_from, new_to));
    }
    from = new_from;
    to = new_to;
    print_loop("snapped", from, to, "", loop_seam(in, from, to));
  }

  const uint64_t data = in.layout.data_offset;
  write_wav(set, 0, in.file, {{data, from}});
  write_wav(set, 1, in.file, {{data + from, to - from}});
  write_wav(set, 2, in.file, {{data + to, n - to}});
  set.publish();
  return 0;
}

}  // namespace
