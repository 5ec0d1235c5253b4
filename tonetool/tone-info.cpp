// tonetool info: checks sound images and measures their parts and seams.
#include "tonetool/tone-info.h"

#include <nlohmann/json.hpp>

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "soundimage/eeprom-chips.h"
#include "tonetool/tone-error.h"
#include "tonetool/tone-files.h"
#include "tonetool/tone-io.h"
#include "tonetool/tone-stats.h"

namespace {

// Sounds play at 8000 samples per second, one byte each, so a part's size is its sample count:
// 4000 bytes are 0.5 s.
double seconds(uint64_t samples) { return static_cast<double>(samples) / 8000.0; }

// seam means something only when present is true. name is not copied, so it must outlive the
// report; the callers pass literals.
struct seam_report {
  const char* name;
  bool present;  // both sides hold samples
  stats_seam seam;
};

// stats[i] belongs to image.part[i]. image must be filled in before info_measure, which adds to
// the other two; seams stays empty for a one-shot image.
struct info_report {
  image_layout image;
  stats_part stats[3];
  std::vector<seam_report> seams;
};

// The samples at the edges of a part, as far as a seam measurement looks.
std::vector<uint8_t> part_head(const input_file& in, const image_part& part) {
  // One sample more than the window, since n samples have n - 1 steps between neighbours. A
  // shorter part is taken whole, and an empty one gives an empty vector, which measure reports as
  // a seam that is not present.
  const uint64_t n = part.size < STATS_SEAM_WINDOW + 1 ? part.size : STATS_SEAM_WINDOW + 1;
  return input_read(in, part.address, static_cast<size_t>(n));
}

std::vector<uint8_t> part_tail(const input_file& in, const image_part& part) {
  const uint64_t n = part.size < STATS_SEAM_WINDOW + 1 ? part.size : STATS_SEAM_WINDOW + 1;
  // n is never more than the part's size, so the start cannot fall before the part. For a part of
  // 500 bytes at address 1000 and an n of 100, bytes 1400 to 1499 are read.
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
  // Static to keep 256 KiB off the stack. All calls share it, so two must not run at once.
  static uint8_t block[256 * 1024];
  const image_layout& image = report.image;
  for (int i = 0; i < image.parts; i++) {
    uint64_t offset = image.part[i].address;
    uint64_t left = image.part[i].size;
    while (left > 0) {
      // A part of 600000 bytes is read as 262144, 262144 and 75712; stats_add carries the figures
      // on from block to block, so memory does not grow with the part.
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
    // The parts of a repeat image are taken in the order start, repeat, end. The repeat part's
    // edges are read once and serve two seams each: its tail leads both back to its own head and
    // on to the end part.
    const auto start_tail = part_tail(in, image.part[0]);
    const auto repeat_head = part_head(in, image.part[1]);
    const auto repeat_tail = part_tail(in, image.part[1]);
    const auto end_head = part_head(in, image.part[2]);
    report.seams.push_back(measure("start->repeat", start_tail, repeat_head));
    report.seams.push_back(measure("loop", repeat_tail, repeat_head));
    report.seams.push_back(measure("repeat->end", repeat_tail, end_head));
  }
}

// value to `decimals` places, as the nearest double to that decimal: scaled
// up, rounded and scaled down by division, so that 22.2 is not printed as
// 22.200000000000003. Adding 0.0 turns a rounded -0 into 0.
double rounded(double value, int decimals) {
  // With 2 decimals, -0.004 becomes -0.4, rounds to -0 and ends as 0, so info_text prints +0.00
  // and not -0.00.
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale + 0.0;
}

nlohmann::ordered_json info_json(const std::string& path, const info_report& report) {
  const image_layout& image = report.image;
  nlohmann::ordered_json json;
  json["image"] = path;
  json["valid"] = image.fault == image_fault::none;
  // A damaged image gets its fault and nothing more: type, parts and seams are missing, so a
  // consumer must look at "valid" before them.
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
    // A part without samples has no mean and no peak, so those become null instead of a misleading
    // 0; "clipped" stays a number.
    const bool empty = stats.samples == 0;
    samples += image.part[i].size;
    // The library makes an object of a braced list only if each element is a pair that starts with
    // a string; one entry of another form would turn the whole into an array.
    json["parts"].push_back({
        {"name", image.part[i].name},
        {"address", image.part[i].address},
        {"size", image.part[i].size},
        {"seconds", seconds(image.part[i].size)},
        {"dc_offset", empty ? nlohmann::ordered_json() : nlohmann::ordered_json(rounded(stats_dc_offset(stats), 2))},
        {"clipped", stats.clipped},
        {"peak", empty ? nlohmann::ordered_json() : nlohmann::ordered_json(stats.peak)},
    });
  }
  json["samples"] = samples;
  json["seconds"] = seconds(samples);
  json["seams"] = nlohmann::ordered_json::array();
  for (const seam_report& seam : report.seams) {
    // A seam with an empty side keeps its entry, with null measurements and "click" false, so the
    // three seams of a repeat image are all listed.
    json["seams"].push_back({
        {"name", seam.name},
        {"step", seam.present ? nlohmann::ordered_json(seam.seam.step) : nlohmann::ordered_json()},
        {"typical", seam.present ? nlohmann::ordered_json(rounded(seam.seam.typical, 1)) : nlohmann::ordered_json()},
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
    // The row is left open here and ended by one of the branches below. Their dashes are padded to
    // the widths of the numbers, so a changed column must be changed in both and in the heading.
    std::printf("%-7s  0x%06" PRIX64 "  %10" PRIu64 "  %10.6f", image.part[i].name,
                image.part[i].address, image.part[i].size, seconds(image.part[i].size));
    if (stats.samples == 0) {
      std::printf("        -  %7" PRIu64 "     -\n", stats.clipped);
    } else {
      std::printf("  %+7.2f  %7" PRIu64 "  %4d\n", rounded(stats_dc_offset(stats), 2),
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

// One image: its report printed (text) or returned (JSON), its error on
// standard error. Returns false when the image is damaged or unreadable.
// Whether the image fits the EEPROM: a line of the text report, an object
// of the JSON one, and an error when it does not.
bool info_eeprom(const std::string& path, const image_layout& image, const eeprom_size& eeprom,
                 bool json, nlohmann::ordered_json* out) {
  // An image of exactly the EEPROM's size fits, with 0 bytes free. The subtraction below is done
  // only when it fits, so it cannot wrap.
  const bool fits = image.file_size <= eeprom.bytes;
  const std::string chip = eeprom.chip != nullptr ? std::string(eeprom.chip) : "the EEPROM";
  if (json) {
    (*out)["eeprom"] = {{"chip", eeprom.chip != nullptr ? nlohmann::ordered_json(eeprom.chip)
                                                        : nlohmann::ordered_json()},
                        {"size", eeprom.bytes},
                        {"fits", fits}};
  } else if (fits) {
    std::printf("eeprom: %s, %" PRIu64 " bytes: fits, %" PRIu64 " bytes free\n", chip.c_str(),
                eeprom.bytes, eeprom.bytes - image.file_size);
  }
  if (!fits) {
    // Standard output is buffered and standard error usually is not; without the flush, the error
    // could appear before the report it belongs to.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: error: the image is %" PRIu64 " bytes; %s holds %" PRIu64 "\n",
                 path.c_str(), image.file_size, chip.c_str(), eeprom.bytes);
  }
  return fits;
}

bool info_one(const std::string& path, bool json, bool& first, const eeprom_size& eeprom,
              nlohmann::ordered_json* out) {
  input_file in;
  std::string why;
  if (!input_try_open(in, path, &why)) {
    // Even an image that cannot be opened gets its record, so the JSON result has one entry for
    // each path.
    if (json) *out = {{"image", path}, {"valid", false}, {"read_error", why}};
    std::fflush(stdout);
    std::fprintf(stderr, "%s: error: cannot open: %s\n", path.c_str(), why.c_str());
    return false;
  }
  info_report report;
  report.image = image_read(in);
  const bool valid = report.image.fault == image_fault::none;
  if (valid) {
    // The parts' addresses and sizes come from the header, so they are used only once it has
    // passed. All reading is done before info_text prints, so a failed read leaves no half report.
    info_measure(in, report);
  }
  if (json) {
    *out = info_json(path, report);
  } else if (valid) {
    if (!first) std::printf("\n");
    info_text(path, report);
    // Cleared only once a report was printed, so the blank line stands between reports and not
    // after an image that gave only an error.
    first = false;
  }
  // An EEPROM of 0 bytes means none was asked for. This must follow the assignment of *out above,
  // which would replace the "eeprom" object. An image that is valid but too big also counts as
  // failed.
  if (valid && eeprom.bytes != 0 && !info_eeprom(path, report.image, eeprom, json, out)) {
    return false;
  }
  if (!valid) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: error: %s\n", path.c_str(), report.image.message.c_str());
  }
  return valid;
}

}  // namespace

int tone_info(const std::vector<std::string>& paths, bool json, const std::string& eeprom_text) {
  eeprom_size eeprom;
  if (!eeprom_text.empty()) {
    eeprom = eeprom_parse(eeprom_text.c_str());
    if (eeprom.bytes == 0) {
      // Thrown outside the loop's try, so a bad size ends the run with status 2 before an image is
      // opened.
      tool_fail(2, "--eeprom " + eeprom_text,
                std::string(eeprom.ambiguous ? "bits or bytes? give " : "expected ") + EEPROM_SIZES_HELP);
    }
  }
  int status = 0;
  bool first = true;
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (const std::string& path : paths) {
    nlohmann::ordered_json one;
    bool ok = false;
    try {
      ok = info_one(path, json, first, eeprom, &one);
    } catch (const tool_failure& e) {
      // An interruption ends the run; a read that fails halfway is that
      // image's error, and on to the next.
      if (e.quiet()) throw;
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", e.what());
      // Replaces whatever the record held. The text of e.what() already starts with the file's
      // name, which is why the line above prints it alone.
      if (json) one = {{"image", path}, {"valid", false}, {"read_error", e.what()}};
    }
    // Once set, the status stays 1, whatever the later images give.
    if (!ok) status = 1;
    if (json) all.push_back(one);
  }
  if (json) {
    // A single path prints its object alone, several print an array in the order given. It is
    // printed only here, so an interrupted run leaves no partial JSON.
    std::printf("%s\n", (paths.size() == 1 ? all[0] : all).dump(2).c_str());
  }
  return status;
}
