// Sound image command line and image writer.
#include "soundimage/tonepack.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "failure/failure.h"
#include "platform/platform.h"
#include "soundimage/intel-hex.h"
#include "soundimage/misc.h"
#include "soundimage/wav-read.h"

int opt_verbose = 0;
const char* f_wav[3] = {};
eeprom_size opt_eeprom;
int opt_hex = 0;

// One input per part, each open from its check to the end of its copy;
// static because each holds its read buffer.
static wav_input tonepack_inputs[3];
static char tonepack_out_buffer[64 * 1024];

// ------------------------------------------------------------- image writer

// A verdict of the WAV checks as the error of the run.
static tonepack_error tonepack_from_wav(wav_status status, const char* path) {
  switch (status) {
    case wav_status::ok:
      return {tonepack_status::ok, nullptr};
    case wav_status::cannot_write:
      return {tonepack_status::cannot_write, nullptr};
    case wav_status::interrupted:
      return {tonepack_status::interrupted, nullptr};
    default:
      return {tonepack_status::wav, path, status};
  }
}

static void tonepack_verbose(int type, const uint32_t* address, const uint32_t* size) {
  if (type == IMAGE_REPEAT) {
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

// The same image as Intel HEX: the header from its fields, then each
// input's samples read from what was checked.
static tonepack_error tonepack_write_hex(int parts, int type, const uint32_t* address,
                                         const uint32_t* size, const wav_layout* layout, FILE* out) {
  static uint8_t block[WAV_BUFFER_SIZE];
  hex_writer hex;
  hex_begin(&hex, out);
  uint8_t header[IMAGE_HEADER_MAX] = {IMAGE_MAGIC[0], IMAGE_MAGIC[1], IMAGE_MAGIC[2],
                                      image_type_byte(type)};
  for (int i = 0; i < parts; i++) {
    put_32bit(header, image_address_offset(i), address[i]);
    put_32bit(header, image_size_offset(i), size[i]);
  }
  bool written = hex_write(&hex, header, image_header_size(type));
  for (int i = 0; i < parts && written; i++) {
    for (uint64_t done = 0; done < size[i] && written;) {
      if (platform_signal_caught() != 0) return {tonepack_status::interrupted, nullptr};
      const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof block, size[i] - done));
      // The check found every sample in the file: a short read means it shrank.
      if (wav_read_at(&tonepack_inputs[i], layout[i].data_offset + done, block, n) !=
          static_cast<int64_t>(n)) {
        return {tonepack_status::wav, f_wav[i], wav_status::unsupported};
      }
      written = hex_write(&hex, block, n);
      done += n;
    }
  }
  if (!written || !hex_end(&hex) || std::fflush(out) != 0) {
    return {tonepack_status::cannot_write, nullptr};
  }
  return {tonepack_status::ok, nullptr};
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
  uint64_t end = image_header_size(type);
  for (int i = 0; i < parts; i++) {
    if (f_wav[i] == nullptr) {
      return {tonepack_status::internal, nullptr};
    }
    wav_status checked = wav_open(&tonepack_inputs[i], f_wav[i]);
    if (checked == wav_status::ok) {
      checked = wav_check(&tonepack_inputs[i], &layout[i]);
    }
    if (checked != wav_status::ok) {
      return tonepack_from_wav(checked, f_wav[i]);
    }
    size[i] = layout[i].data_size;
    address[i] = static_cast<uint32_t>(end);
    end += size[i];
    if (end > IMAGE_END_MAX) {
      return {tonepack_status::wav, f_wav[i], wav_status::unsupported};
    }
  }

  if (opt_eeprom.bytes != 0 && end > opt_eeprom.bytes) {
    tonepack_error error{tonepack_status::too_large, nullptr};
    error.image_size = end;
    return error;
  }

  if (opt_verbose) {
    tonepack_verbose(type, address, size);
  }

  if (opt_hex) {
    return tonepack_write_hex(parts, type, address, size, layout, out);
  }

  bool written = emit_8bit(out, IMAGE_MAGIC[0]) && emit_8bit(out, IMAGE_MAGIC[1]) &&
                 emit_8bit(out, IMAGE_MAGIC[2]) && emit_8bit(out, image_type_byte(type));
  // The fields in the order of their offsets: each part's address, then its size.
  for (int i = 0; i < parts && written; i++) {
    written = emit_32bit(out, address[i]) && emit_32bit(out, size[i]);
  }
  if (!written) {
    return {tonepack_status::cannot_write, nullptr};
  }

  for (int i = 0; i < parts; i++) {
    const wav_status copied = wav_copy_samples(&tonepack_inputs[i], layout[i], 0, size[i], out);
    if (copied != wav_status::ok) {
      return tonepack_from_wav(copied, f_wav[i]);
    }
  }
  if (std::fflush(out) != 0) {
    return {tonepack_status::cannot_write, nullptr};
  }
  return {tonepack_status::ok, nullptr};
}

tonepack_error tonepack(int type, FILE* out) {
  if (type != IMAGE_REPEAT && type != IMAGE_ONESHOT) {
    return {tonepack_status::internal, nullptr};
  }
  const int parts = image_parts(type);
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
    case tonepack_status::wav:
      wav_report(stdout, error.verdict, path);
      break;
    case tonepack_status::file_exists:
      std::printf("ERROR - FILE EXISTS: %s\n", path);
      break;
    case tonepack_status::cannot_write:
      wav_report(stdout, wav_status::cannot_write, path);
      break;
    case tonepack_status::eeprom_size:
      std::printf("ERROR - UNKNOWN EEPROM SIZE: %s (%s%s)\n", path,
                  opt_eeprom.ambiguous ? "bits or bytes? give " : "give ", EEPROM_SIZES_HELP);
      break;
    case tonepack_status::too_large:
      std::printf("ERROR - IMAGE TOO LARGE FOR EEPROM: %s (%" PRIu64 " bytes; %s holds %" PRIu64
                  " bytes)\n",
                  path, error.image_size, opt_eeprom.chip != nullptr ? opt_eeprom.chip : "the EEPROM",
                  opt_eeprom.bytes);
      break;
  }
}

static tonepack_error tonepack_args(int argc, char** argv, int* type, const char** out_path) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i++) {
    if (std::strcmp(argv[i], "-v") == 0) {
      opt_verbose = 1;
    } else if (std::strcmp(argv[i], "--hex") == 0) {
      opt_hex = 1;
    } else if (std::strcmp(argv[i], "--eeprom") == 0 && i + 1 < argc) {
      opt_eeprom = eeprom_parse(argv[++i]);
      if (opt_eeprom.bytes == 0) return {tonepack_status::eeprom_size, argv[i]};
    } else {
      return {tonepack_status::usage, nullptr};
    }
  }
  const int left = argc - i;
  if (left == 4) {
    *type = IMAGE_REPEAT;
    f_wav[0] = argv[i];
    f_wav[1] = argv[i + 1];
    f_wav[2] = argv[i + 2];
    *out_path = argv[i + 3];
  } else if (left == 2) {
    *type = IMAGE_ONESHOT;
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

// The image being written: file-level, so that a run stopped by an
// exception can still discard it.
static platform_output tonepack_output;

static int tonepack_run(int argc, char** argv) {
  platform_stdio_binary();
  platform_signals_init();
  std::clearerr(stdout);
  opt_verbose = 0;
  opt_eeprom = {};
  opt_hex = 0;
  f_wav[0] = f_wav[1] = f_wav[2] = nullptr;

  int type = 0;
  const char* out_path = nullptr;
  platform_output& out = tonepack_output;
  out = {};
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
  if (error.status == tonepack_status::cannot_write || error.status == tonepack_status::too_large) {
    error.path = out_path;
  }
  tonepack_report(error);
  if (!stdout_failed && !tonepack_stdout_written()) {
    stdout_failed = true;
  }
  return error.status == tonepack_status::ok && !stdout_failed ? 0 : 1;
}

int tonepack_main(int argc, char** argv) {
  // Nothing of a run allocates or throws; should anything, it ends as a
  // failed run.
  try {
    return tonepack_run(argc, argv);
  } catch (...) {
    // No image, a message, status 1.
    platform_output_discard(&tonepack_output);
    return failure_report("tonepack: ", 1);
  }
}
