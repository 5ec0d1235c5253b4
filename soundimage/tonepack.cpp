// Sound image command line and image writer.
#include "soundimage/tonepack.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/platform.h"
#include "soundimage/misc.h"
#include "soundimage/wav-read.h"

int opt_verbose = 0;
const char* f_wav[3] = {};

static constexpr uint32_t ONESHOT_HEADER = 12;
static constexpr uint32_t REPEAT_HEADER = 28;

// One input per part, each open from its check to the end of its copy;
// static because each holds its read buffer.
static wav_input tonepack_inputs[3];
static char tonepack_out_buffer[64 * 1024];

// ------------------------------------------------------------- image writer

static tonepack_status tonepack_from_wav(wav_status status) {
  switch (status) {
    case wav_status::ok:
      return tonepack_status::ok;
    case wav_status::not_found:
      return tonepack_status::not_found;
    case wav_status::not_wave:
      return tonepack_status::not_wave;
    case wav_status::not_pcm:
      return tonepack_status::not_pcm;
    case wav_status::not_monoral:
      return tonepack_status::not_monoral;
    case wav_status::sampling_rate:
      return tonepack_status::sampling_rate;
    case wav_status::data_speed:
      return tonepack_status::data_speed;
    case wav_status::bit_sample:
      return tonepack_status::bit_sample;
    case wav_status::unsupported:
      return tonepack_status::unsupported;
    case wav_status::cannot_write:
      return tonepack_status::cannot_write;
    case wav_status::interrupted:
      return tonepack_status::interrupted;
  }
  return tonepack_status::internal;
}

static void tonepack_verbose(int type, const uint32_t* address, const uint32_t* size) {
  if (type == TONEPACK_REPEAT) {
    std::printf("TYPE: REPEAT\n");
    std::printf("ADDR-START:  0x%06X\n", static_cast<unsigned>(address[0]));
    std::printf("SIZE-START:  0x%06X\n", static_cast<unsigned>(size[0]));
    std::printf("ADDR-REPEAT: 0x%06X\n", static_cast<unsigned>(address[1]));
    std::printf("SIZE-REPEAT: 0x%06X\n", static_cast<unsigned>(size[1]));
    std::printf("ADDR-END:    0x%06X\n", static_cast<unsigned>(address[2]));
    std::printf("SIZE-END:    0x%06X\n", static_cast<unsigned>(size[2]));
  } else {
    std::printf("TYPE: ONESHOT\n");
    std::printf("ADDR: 0x%06X\n", static_cast<unsigned>(address[0]));
    std::printf("SIZE: 0x%06X\n", static_cast<unsigned>(size[0]));
  }
}

// Opens and checks every input, then writes the header and the samples;
// the inputs that were opened stay open until tonepack closes them.
static tonepack_error tonepack_write(int parts, int type, FILE* out) {
  wav_layout layout[3];
  uint32_t address[3] = {};
  uint32_t size[3] = {};

  // Check every input before the first image byte. A player finds the end
  // of each part as address + size in 32 bits, so the end of the image
  // must fit 32 bits too; the input that pushes it past is the one named.
  uint64_t end = type == TONEPACK_REPEAT ? REPEAT_HEADER : ONESHOT_HEADER;
  for (int i = 0; i < parts; i++) {
    if (f_wav[i] == nullptr) {
      return {tonepack_status::internal, nullptr};
    }
    wav_status checked = wav_open(&tonepack_inputs[i], f_wav[i]);
    if (checked == wav_status::ok) {
      checked = wav_check(&tonepack_inputs[i], &layout[i]);
    }
    if (checked != wav_status::ok) {
      return {tonepack_from_wav(checked), f_wav[i]};
    }
    size[i] = layout[i].data_size;
    address[i] = static_cast<uint32_t>(end);
    end += size[i];
    if (end > std::numeric_limits<uint32_t>::max()) {
      return {tonepack_status::unsupported, f_wav[i]};
    }
  }

  if (opt_verbose) {
    tonepack_verbose(type, address, size);
  }

  bool written = emit_8bit(out, 0xDA) && emit_8bit(out, 0xDB) && emit_8bit(out, 0xAB) &&
                 emit_8bit(out, type == TONEPACK_REPEAT ? 0xE0 : 0xE1);
  for (int i = 0; i < parts && written; i++) {
    written = emit_32bit(out, address[i]) && emit_32bit(out, size[i]);
  }
  if (!written) {
    return {tonepack_status::cannot_write, nullptr};
  }

  for (int i = 0; i < parts; i++) {
    const wav_status copied = wav_copy_samples(&tonepack_inputs[i], layout[i], 0, size[i], out);
    if (copied == wav_status::cannot_write) {
      return {tonepack_status::cannot_write, nullptr};
    }
    if (copied != wav_status::ok) {
      return {tonepack_from_wav(copied), f_wav[i]};
    }
  }
  if (std::fflush(out) != 0) {
    return {tonepack_status::cannot_write, nullptr};
  }
  return {tonepack_status::ok, nullptr};
}

tonepack_error tonepack(int type, FILE* out) {
  if (type != TONEPACK_REPEAT && type != TONEPACK_ONESHOT) {
    return {tonepack_status::internal, nullptr};
  }
  const int parts = type == TONEPACK_REPEAT ? 3 : 1;
  for (wav_input& in : tonepack_inputs) {
    in.file = -1;
  }
  const tonepack_error result = tonepack_write(parts, type, out);
  for (wav_input& in : tonepack_inputs) {
    wav_close(&in);
  }
  return result;
}

// ------------------------------------------------------------- command line

void tonepack_usage() {
  std::fputs(
      "tonepack - Generates a sound EEPROM image file\n"
      "Usage (Oneshot type): tonepack WAV FILE\n"
      "Usage (Repeart type): tonepack WAV-START WAV-REPEAT WAV-END FILE\n"
      "Example 1: tonepack chime.wav chime.bin\n"
      "Example 2: tonepack bell-1.wav bell-2.wav bell-3.wav bell.bin\n",
      stdout);
}

void tonepack_report(tonepack_error error) {
  const char* path = error.path != nullptr ? error.path : "";
  switch (error.status) {
    case tonepack_status::ok:
    case tonepack_status::interrupted:
      break;
    case tonepack_status::usage:
      tonepack_usage();
      break;
    case tonepack_status::internal:
      std::printf("INTERNAL ERROR\n");
      break;
    case tonepack_status::not_found:
      wav_report(stdout, wav_status::not_found, path);
      break;
    case tonepack_status::not_wave:
      wav_report(stdout, wav_status::not_wave, path);
      break;
    case tonepack_status::not_pcm:
      wav_report(stdout, wav_status::not_pcm, path);
      break;
    case tonepack_status::not_monoral:
      wav_report(stdout, wav_status::not_monoral, path);
      break;
    case tonepack_status::sampling_rate:
      wav_report(stdout, wav_status::sampling_rate, path);
      break;
    case tonepack_status::data_speed:
      wav_report(stdout, wav_status::data_speed, path);
      break;
    case tonepack_status::bit_sample:
      wav_report(stdout, wav_status::bit_sample, path);
      break;
    case tonepack_status::unsupported:
      wav_report(stdout, wav_status::unsupported, path);
      break;
    case tonepack_status::file_exists:
      std::printf("ERROR - FILE EXISTS: %s\n", path);
      break;
    case tonepack_status::cannot_write:
      wav_report(stdout, wav_status::cannot_write, path);
      break;
  }
}

static tonepack_error tonepack_args(int argc, char** argv, int* type, const char** out_path) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i++) {
    if (std::strcmp(argv[i], "-v") != 0) {
      return {tonepack_status::usage, nullptr};
    }
    opt_verbose = 1;
  }
  const int left = argc - i;
  if (left == 4) {
    *type = TONEPACK_REPEAT;
    f_wav[0] = argv[i];
    f_wav[1] = argv[i + 1];
    f_wav[2] = argv[i + 2];
    *out_path = argv[i + 3];
  } else if (left == 2) {
    *type = TONEPACK_ONESHOT;
    f_wav[0] = argv[i];
    *out_path = argv[i + 1];
  } else {
    return {tonepack_status::usage, nullptr};
  }
  return {tonepack_status::ok, nullptr};
}

static tonepack_error tonepack_from_platform(platform_status status, const char* path) {
  switch (status) {
    case platform_status::ok:
      break;
    case platform_status::exists:
      return {tonepack_status::file_exists, path};
    case platform_status::failed:
      return {tonepack_status::cannot_write, path};
  }
  return {tonepack_status::ok, nullptr};
}

// Standard output carries the -v report and the messages: if it cannot be
// written, the run has failed. Returns false after saying so on standard
// error, unless a caught signal interrupted the write: the run then ends by
// that signal.
static bool tonepack_stdout_written() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) {
    return true;
  }
  const int cause = errno != 0 ? errno : EIO;
  if (platform_signal_caught() != 0) {
    return false;
  }
  std::fprintf(stderr, "tonepack: cannot write to standard output: %s\n", std::strerror(cause));
  return false;
}

int tonepack_main(int argc, char** argv) {
  platform_stdio_binary();
  platform_signals_init();
  std::clearerr(stdout);
  opt_verbose = 0;
  f_wav[0] = f_wav[1] = f_wav[2] = nullptr;

  int type = 0;
  const char* out_path = nullptr;
  platform_output out;
  // The output is looked at before any input: an existing image is
  // reported however bad the inputs are.
  tonepack_error error = tonepack_args(argc, argv, &type, &out_path);
  if (error.status == tonepack_status::ok) {
    error = tonepack_from_platform(platform_output_create(&out, out_path), out_path);
  }
  if (error.status == tonepack_status::ok) {
    std::setvbuf(out.file, tonepack_out_buffer, _IOFBF, sizeof tonepack_out_buffer);
    error = tonepack(type, out.file);
  }
  bool stdout_failed = false;
  if (error.status == tonepack_status::ok && !tonepack_stdout_written()) {
    stdout_failed = true;
  }
  // Published only when complete, with its report out, and not asked to
  // stop; a signal caught after that point changes nothing.
  if (error.status == tonepack_status::ok && !stdout_failed) {
    if (platform_signal_caught() != 0) {
      error = {tonepack_status::interrupted, nullptr};
    } else {
      error = tonepack_from_platform(platform_output_publish(&out), out_path);
    }
  }
  platform_output_discard(&out);
  if ((error.status != tonepack_status::ok || stdout_failed) && platform_signal_caught() != 0) {
    platform_signal_exit(platform_signal_caught());
  }
  if (error.status == tonepack_status::cannot_write) {
    error.path = out_path;
  }
  tonepack_report(error);
  if (!stdout_failed && !tonepack_stdout_written()) {
    stdout_failed = true;
  }
  return error.status == tonepack_status::ok && !stdout_failed ? 0 : 1;
}
