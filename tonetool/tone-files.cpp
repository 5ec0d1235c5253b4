// tonetool's inputs and outputs: images and WAV files read at positions,
// and the WAV files of a run, which all appear or none does.
#include "tonetool/tone-files.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "tonetool/tone-error.h"
#include "tonetool/tone-io.h"
#include "tonetool/wav-write.h"

// ---------------------------------------------------------------- inputs

bool input_try_open(input_file& in, const std::string& path, std::string* why) {
  // Set before the open is tried, so that every later message about this input can name the file,
  // through in.path.
  in.path = path;
  if (!platform_open_regular(path.c_str(), &in.fd, &in.size)) {
    *why = io_why_not_input(path);
    return false;
  }
  return true;
}

void input_open(input_file& in, const std::string& path) {
  std::string why;
  if (!input_try_open(in, path, &why)) {
    tool_fail(1, path, "cannot open: " + why);
  }
}

std::vector<uint8_t> input_read(const input_file& in, uint64_t offset, size_t n) {
  std::vector<uint8_t> bytes(n);
  input_read_into(in, offset, bytes.data(), n);
  return bytes;
}

void input_read_into(const input_file& in, uint64_t offset, uint8_t* out, size_t n) {
  // The read is at a given position and leaves no place to keep between calls, so callers may ask
  // for ranges in whatever order they like.
  const int64_t got = platform_read_at(in.fd, offset, out, n);
  if (got < 0) {
    tool_fail(1, in.path, "cannot read: " + io_last_error("read error"));
  }
  // A range is chosen from the size taken at the open, so fewer bytes than asked for mean that the
  // file has since become shorter. got is not negative here, which the cast needs.
  if (static_cast<size_t>(got) != n) {
    tool_fail(1, in.path, "the file shrank while it was read");
  }
}

loop_source samples_of(const input_file& in, uint64_t offset, uint64_t n) {
  // The input is held by reference and the offset by value. Positions count from the first sample:
  // with an offset of 44, sample 1000 is byte 1044. The signal is looked at before each read, so a
  // long search stops at its next block.
  return {n, [&in, offset](uint64_t at, uint8_t* out, size_t count) {
            if (platform_signal_caught() != 0) tool_fail_interrupted();
            input_read_into(in, offset + at, out, count);
          }};
}

image_layout image_read(const input_file& in) {
  uint8_t head[IMAGE_HEADER_MAX];
  // A short count is no failure here, unlike in input_read_into: a small or cut-off file may hold
  // fewer bytes than the longest header. image_check gets the count and the file's size and judges
  // from them.
  const int64_t got = platform_read_at(in.fd, 0, head, sizeof head);
  if (got < 0) {
    tool_fail(1, in.path, "cannot read: " + io_last_error("read error"));
  }
  return image_check(head, static_cast<size_t>(got), in.size);
}

image_layout image_open(input_file& in, const std::string& path) {
  input_open(in, path);
  return image_read(in);
}

image_layout image_open_valid(input_file& in, const std::string& path) {
  image_layout image = image_open(in, path);
  // A damaged header does not throw in image_open; it comes back as a fault in the layout. Only a
  // failed open or read has ended the run before this.
  if (image.fault != image_fault::none) {
    tool_fail(1, path, image.message);
  }
  return image;
}

sound_wav::~sound_wav() {
  wav_close(wav.get());
  // file.fd is a copy of the WAV input's own handle. The members are destroyed after this body,
  // and ~input_file would close the same descriptor a second time; -1 is what an unopened input
  // holds.
  file.fd = -1;  // closed with the WAV input
}

std::vector<uint8_t> sound_wav::samples(uint64_t from, uint64_t to) const {
  // from must not be past to: the difference is unsigned and would wrap to a huge count.
  return input_read(file, layout.data_offset + from, static_cast<size_t>(to - from));
}

namespace {

void join(std::string& list, const std::string& item) {
  list += (list.empty() ? "" : ", ") + item;
}

}  // namespace

std::string sound_wav_problem(wav_status status, const wav_format* format) {
  const wav_verdict_text& verdict = wav_verdict(status);
  // The test goes by the order of wav_status: the statuses about "fmt " fields must stay together,
  // from not_pcm to bit_sample.
  const bool about_format = status >= wav_status::not_pcm && status <= wav_status::bit_sample;
  if (status == wav_status::unsupported) {
    return verdict.problem;  // damaged, not of another kind
  }
  if (!about_format || format == nullptr) {
    return std::string(verdict.problem) + "; needs " + wav_verdict(wav_status::ok).needs;
  }
  // Every field that differs, not only the first the check stops at: a
  // 16-bit file fails the byte rate before the sample size, but the sample
  // size is what to change.
  std::string is, needs;
  // An extensible header keeps the real coding in its sub-format. So 16-bit PCM in such a header
  // counts as coding 1 and is told "16-bit samples, an extensible header", not that it is no PCM.
  const uint16_t coding = format->format_tag == WAV_FORMAT_EXTENSIBLE ? format->sub_format
                                                                      : format->format_tag;
  if (coding == 1) {
    if (format->bits != 8) {
      join(is, text_format("%u-bit samples", static_cast<unsigned>(format->bits)));
      join(needs, wav_verdict(wav_status::bit_sample).needs);
    }
    if (format->format_tag == WAV_FORMAT_EXTENSIBLE) {
      join(is, "an extensible header");
      join(needs, "a plain PCM header");
    }
  } else if (coding == 3) {
    join(is, text_format("%u-bit floating-point samples", static_cast<unsigned>(format->bits)));
    join(needs, "8-bit PCM");
  } else {
    join(is, text_format("format 0x%04X, not PCM", static_cast<unsigned>(format->format_tag)));
    join(needs, "8-bit PCM");
  }
  // Added to what was found above: 16-bit stereo at 44100 gives "16-bit samples, 2 channels, 44100
  // samples per second", and as many needs in the same order.
  if (format->channels != 1) {
    join(is, text_format("%u channels", static_cast<unsigned>(format->channels)));
    join(needs, wav_verdict(wav_status::not_monoral).needs);
  }
  if (format->rate != 8000) {
    join(is, text_format("%" PRIu32 " samples per second", format->rate));
    join(needs, wav_verdict(wav_status::sampling_rate).needs);
  }
  if (is.empty()) {
    // Only the header's byte rate is off.
    join(is, text_format("%" PRIu32 " bytes per second in the header", format->byte_rate));
    join(needs, wav_verdict(wav_status::data_speed).needs);
  }
  return is + "; needs " + needs;
}

void sound_wav_open(sound_wav& in, const std::string& path) {
  in.file.path = path;
  if (wav_open(in.wav.get(), path.c_str()) != wav_status::ok) {
    tool_fail(1, path, "cannot open: " + io_why_not_input(path));
  }
  // Lent to file so that the position reads above work on a WAV too; wav still owns the handle,
  // and ~sound_wav takes the copy back. This comes before the check, and a failure after it is
  // cleaned up by the same destructor.
  in.file.fd = in.wav->file;
  in.file.size = in.wav->size;
  const wav_status checked = wav_check(in.wav.get(), &in.layout);
  if (checked == wav_status::interrupted) tool_fail_interrupted();
  if (checked == wav_status::ok) return;
  wav_format format;
  // The check stops at its first objection, so the fields are read again here to let the message
  // name each one that differs. A file without them gets the general wording.
  const bool has_format = wav_read_format(in.wav.get(), &format);
  std::string text = sound_wav_problem(checked, has_format ? &format : nullptr);
  if (checked != wav_status::unsupported) {
    text += "\n" + path +
            ": note: sox converts a sound: sox IN.wav -r 8000 -c 1 -b 8 -e unsigned-integer "
            "OUT.wav (README: Preparing sounds)";
  }
  tool_fail(1, path, text);
}

void sound_wav_open_repeat(sound_wav& in, const std::string& path) {
  sound_wav_open(in, path);
  const uint64_t most = image_samples_max(IMAGE_REPEAT);
  if (in.layout.data_size > most) {
    tool_fail(1, path,
              text_format("%" PRIu32 " samples: longer than a sound image holds (at most %" PRIu64
                          " samples in a repeat image, whose addresses are 32 bits)",
                          in.layout.data_size, most));
  }
}

// --------------------------------------------------------------- outputs

output_set::output_set(std::vector<std::string> paths) : paths_(std::move(paths)) {
  // "a.wav" and "./a.wav" are one file too.
  auto same = [](const std::string& a, const std::string& b) {
    std::error_code error;
    // Compared as text, since the outputs should not exist yet: the paths are made absolute and
    // "." and ".." are folded, but links are not followed.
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
    // The link itself is looked at, not its target, so a dangling link counts as taken. The type
    // none means the look failed; that path is let through here, and create then has to deal with
    // it.
    const auto type = std::filesystem::symlink_status(paths_[i], error).type();
    if (type != std::filesystem::file_type::not_found &&
        type != std::filesystem::file_type::none) {
      tool_fail(1, paths_[i], "file exists; tonetool never overwrites a file");
    }
  }
  outs_.resize(paths_.size());
}

output_set::~output_set() {
  // This runs after a successful publish as well, so the discard has to leave a published output
  // in place and accept one that was never created.
  for (platform_output& out : outs_) platform_output_discard(&out);
}

FILE* output_set::create(size_t i) {
  // Cleared so that an error left by an earlier call is not reported as the reason for this
  // failure.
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

void output_set::publish() {
  for (size_t i = 0; i < outs_.size(); i++) {
    errno = 0;
    const platform_status status = platform_output_publish(&outs_[i]);
    if (status != platform_status::ok || platform_signal_caught() != 0) {
      // Worded before the removals below, which may change errno.
      const std::string error = io_last_error("cannot be published");
      // Output i counts only if it got its name. If i is 2 and its name is taken, outputs 0 and 1
      // are removed and the stranger's file at path 2 stays; if a signal came after it was
      // published, all three go.
      const size_t published = status == platform_status::ok ? i + 1 : i;
      for (size_t j = 0; j < published; j++) {
        std::error_code ignored;
        std::filesystem::remove(paths_[j], ignored);
      }
      if (platform_signal_caught() != 0) tool_fail_interrupted();
      if (status == platform_status::exists) {
        tool_fail(1, paths_[i], "file exists; it appeared while tonetool wrote it");
      }
      tool_fail(1, paths_[i], "cannot write: " + error);
    }
  }
}

void write_wav(output_set& set, size_t i, const input_file& in,
               const std::vector<byte_range>& ranges) {
  const std::string& path = set.path(i);
  // The header comes first in the file and holds the total, so the ranges are added up beforehand.
  // A sum that is too large also fails before an output is created.
  uint64_t total = 0;
  for (const byte_range& range : ranges) {
    // Divided rather than multiplied, so that a huge count cannot wrap.
    if (range.size > 0 && range.times > (WAV_MAX_SAMPLES - total) / range.size) {
      tool_fail(1, path, text_format("more samples than a WAV file holds (%" PRIu64 ")", WAV_MAX_SAMPLES));
    }
    // Each addition has passed the test above, so total stays within WAV_MAX_SAMPLES and the
    // subtraction there cannot wrap. With 1000 samples left, a range of 300 may be played 1000 /
    // 300 = 3 times; 4 is refused.
    total += range.size * range.times;
  }
  FILE* out = set.create(i);
  uint8_t header[WAV_HEADER_SIZE];
  wav_header(header, static_cast<uint32_t>(total));
  errno = 0;
  bool written = std::fwrite(header, 1, sizeof header, out) == sizeof header;
  for (const byte_range& range : ranges) {
    // An empty range passes the limit above whatever its times, so without this the loops could
    // spin through a huge count and write nothing.
    if (range.size == 0) continue;
    // A short part played many times is read once and written from memory,
    // not copied by the kernel once per loop.
    if (range.memory != nullptr || (range.times > 1 && range.size <= (uint64_t{1} << 20))) {
      std::vector<uint8_t> part;
      if (range.memory == nullptr) {
        // At most 1 MiB is held here, by the condition above; longer parts go through
        // io_copy_range.
        part = input_read(in, range.offset, static_cast<size_t>(range.size));
      }
      const uint8_t* bytes = range.memory != nullptr ? range.memory : part.data();
      const size_t n = static_cast<size_t>(range.size);
      // A failed write clears written, which ends this loop and keeps the later ranges from
      // writing; the failure is reported once, after them.
      for (uint64_t t = 0; written && t < range.times; t++) {
        if (platform_signal_caught() != 0) tool_fail_interrupted();
        written = std::fwrite(bytes, 1, n, out) == n;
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
          // The break leaves only the switch; the loop ends by its condition. Read failures name
          // the input, while this one names the output below.
          written = false;
          break;
        case io_status::interrupted:
          tool_fail_interrupted();
      }
    }
  }
  // RIFF chunks are padded to an even length, and the pad is not counted in the size: 8001 samples
  // are followed by one zero byte, and the header still says 8001.
  if (written && (total & 1) != 0) {
    written = std::fputc(0, out) != EOF;  // the RIFF pad byte
  }
  if (!written) {
    tool_fail(1, path, "cannot write: " + io_last_error("write error"));
  }
}
