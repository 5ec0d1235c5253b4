// Sound image command line, image writer and WAV extraction.
#include "soundimage/tonepack.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "soundimage/misc.h"

static_assert(sizeof(off_t) >= 8, "sample offsets need 64-bit file positions");

int opt_verbose = 0;
const char* f_wav[3] = {};

static constexpr uint32_t WAV_RATE = 8000;
static constexpr uint32_t ONESHOT_HEADER = 12;
static constexpr uint32_t REPEAT_HEADER = 28;

// Samples move through this block; inputs are unbuffered, so a block is one
// read straight into it. The output gets a static buffer of the same size.
static uint8_t wav_copy_buffer[64 * 1024];
static char tonepack_out_buffer[64 * 1024];

// ---------------------------------------------------------------- WAV input

// A RIFF chunk body of odd size is followed by one pad byte.
static uint64_t wav_padded(uint32_t size) { return uint64_t{size} + (size & 1u); }

// Reads n bytes at position. False when the read got fewer bytes than asked
// for, which is how a chunk reaching past the end of the file shows up.
static bool wav_read_at(FILE* in, uint64_t position, uint8_t* buffer, size_t n) {
  if (position > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    return false;
  }
  if (fseeko(in, static_cast<off_t>(position), SEEK_SET) != 0) {
    return false;
  }
  return std::fread(buffer, 1, n, in) == n;
}

static tonepack_status wav_pcm_copy(FILE* in, FILE* out, uint32_t count) {
  while (count > 0) {
    const size_t block = count < sizeof wav_copy_buffer ? count : sizeof wav_copy_buffer;
    // The body was found complete when the file was sized; a short read
    // here means the file shrank in between.
    if (std::fread(wav_copy_buffer, 1, block, in) != block) {
      return tonepack_status::unsupported;
    }
    if (std::fwrite(wav_copy_buffer, 1, block, out) != block) {
      return tonepack_status::cannot_write;
    }
    count -= static_cast<uint32_t>(block);
  }
  return tonepack_status::ok;
}

tonepack_status wav_pcm_stream(FILE* in, FILE* out, uint32_t* count) {
  *count = 0;
  uint8_t header[36];
  if (std::fread(header, 1, sizeof header, in) != sizeof header) {
    return tonepack_status::not_wave;
  }
  if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVEfmt ", 8) != 0) {
    return tonepack_status::not_wave;
  }
  if (get_16bit(header, 20) != 1) {
    return tonepack_status::not_pcm;
  }
  if (get_16bit(header, 22) != 1) {
    return tonepack_status::not_monoral;
  }
  if (get_32bit(header, 24) != WAV_RATE) {
    return tonepack_status::sampling_rate;
  }
  if (get_32bit(header, 28) != WAV_RATE) {
    return tonepack_status::data_speed;
  }
  if (get_16bit(header, 34) != 8) {
    return tonepack_status::bit_sample;
  }

  // Chunks follow "fmt " back to back. Positions are 64-bit so that a
  // declared size near 4 GiB moves past the end of the file instead of
  // wrapping round to an earlier chunk; every step moves forward by at
  // least 8 bytes, so the walk ends at the end of the file.
  uint64_t position = 20 + wav_padded(get_32bit(header, 16));
  uint8_t chunk[8];
  for (;;) {
    if (!wav_read_at(in, position, chunk, sizeof chunk)) {
      return tonepack_status::unsupported;
    }
    if (std::memcmp(chunk, "data", 4) == 0) {
      break;
    }
    position += sizeof chunk + wav_padded(get_32bit(chunk, 4));
  }

  const uint64_t start = position + sizeof chunk;
  const uint32_t size = get_32bit(chunk, 4);
  // The image header announces the declared size, so every declared byte
  // must exist: probe the last one.
  uint8_t last;
  if (size > 0 && !wav_read_at(in, start + size - 1, &last, 1)) {
    return tonepack_status::unsupported;
  }
  if (out != nullptr) {
    if (fseeko(in, static_cast<off_t>(start), SEEK_SET) != 0) {
      return tonepack_status::unsupported;
    }
    const tonepack_status copied = wav_pcm_copy(in, out, size);
    if (copied != tonepack_status::ok) {
      return copied;
    }
  }
  *count = size;
  return tonepack_status::ok;
}

tonepack_error wav_pcm_data(FILE* out, const char* path, uint32_t* count) {
  *count = 0;
  if (path == nullptr) {
    return {tonepack_status::internal, nullptr};
  }
  FILE* in = std::fopen(path, "rb");
  if (in == nullptr) {
    return {tonepack_status::not_found, path};
  }
  // fopen happily opens a directory for reading; it is no WAV file.
  struct stat st;
  if (fstat(fileno(in), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(in);
    return {tonepack_status::not_found, path};
  }
  std::setvbuf(in, nullptr, _IONBF, 0);
  const tonepack_status status = wav_pcm_stream(in, out, count);
  std::fclose(in);
  return {status, path};
}

tonepack_error wav_pcm_size(const char* path, uint32_t* count) {
  return wav_pcm_data(nullptr, path, count);
}

tonepack_error wav_pcm_emit(FILE* out, const char* path, uint32_t* count) {
  return wav_pcm_data(out, path, count);
}

// ------------------------------------------------------------- image writer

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

tonepack_error tonepack(int type, FILE* out) {
  if (type != TONEPACK_REPEAT && type != TONEPACK_ONESHOT) {
    return {tonepack_status::internal, nullptr};
  }
  const int parts = type == TONEPACK_REPEAT ? 3 : 1;
  uint32_t address[3] = {};
  uint32_t size[3] = {};

  // Size (and so fully check) every input before the first image byte.
  // A player finds the end of each part as address + size in 32 bits, so
  // the end of the image must fit 32 bits too; the input that pushes it
  // past is the one named.
  uint64_t end = type == TONEPACK_REPEAT ? REPEAT_HEADER : ONESHOT_HEADER;
  for (int i = 0; i < parts; i++) {
    const tonepack_error sized = wav_pcm_size(f_wav[i], &size[i]);
    if (sized.status != tonepack_status::ok) {
      return sized;
    }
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
    uint32_t copied = 0;
    const tonepack_error emitted = wav_pcm_emit(out, f_wav[i], &copied);
    if (emitted.status != tonepack_status::ok) {
      return emitted;
    }
    // The file changed since it was sized: the header would not match.
    if (copied != size[i]) {
      return {tonepack_status::unsupported, f_wav[i]};
    }
  }
  if (std::fflush(out) != 0) {
    return {tonepack_status::cannot_write, nullptr};
  }
  return {tonepack_status::ok, nullptr};
}

// ------------------------------------------------------------- command line

void usage() {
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
      break;
    case tonepack_status::usage:
      usage();
      break;
    case tonepack_status::internal:
      std::printf("INTERNAL ERROR\n");
      break;
    case tonepack_status::not_found:
      std::printf("ERROR - FILE NOT FOUND: %s\n", path);
      break;
    case tonepack_status::not_wave:
      std::printf("ERROR - NOT A WAVE FILE: %s\n", path);
      break;
    case tonepack_status::not_pcm:
      std::printf("ERROR - NOT A PCM WAVE FILE: %s\n", path);
      break;
    case tonepack_status::not_monoral:
      std::printf("ERROR - NOT MONORAL: %s\n", path);
      break;
    case tonepack_status::sampling_rate:
      std::printf("ERROR - SAMPLING RATE != %dHz: %s\n", static_cast<int>(WAV_RATE), path);
      break;
    case tonepack_status::data_speed:
      std::printf("ERROR - DATA SPEED != %dByte/Sec: %s\n", static_cast<int>(WAV_RATE), path);
      break;
    case tonepack_status::bit_sample:
      std::printf("ERROR - BIT/SAMPLE != 8BIT: %s\n", path);
      break;
    case tonepack_status::unsupported:
      std::printf("ERROR - UNSUPPORTED FORMAT: %s\n", path);
      break;
    case tonepack_status::file_exists:
      std::printf("ERROR - FILE EXISTS: %s\n", path);
      break;
    case tonepack_status::cannot_write:
      std::printf("ERROR - CANNOT WRITE TO FILE: %s\n", path);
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

// Creates the output exclusively: whatever already sits at the path (file,
// directory, symbolic link, dangling or not) is left alone, with no gap
// between looking and creating.
static tonepack_error tonepack_create(const char* path, FILE** out) {
  *out = std::fopen(path, "wbx");
  if (*out != nullptr) {
    std::setvbuf(*out, tonepack_out_buffer, _IOFBF, sizeof tonepack_out_buffer);
    return {tonepack_status::ok, nullptr};
  }
  const int cause = errno;
  struct stat st;
  // "dir/" for an existing directory fails with EISDIR, but it exists.
  if (cause == EEXIST || lstat(path, &st) == 0) {
    return {tonepack_status::file_exists, path};
  }
  return {tonepack_status::cannot_write, path};
}

int tonepack_main(int argc, char** argv) {
  opt_verbose = 0;
  f_wav[0] = f_wav[1] = f_wav[2] = nullptr;

  int type = 0;
  const char* out_path = nullptr;
  FILE* out = nullptr;
  tonepack_error error = tonepack_args(argc, argv, &type, &out_path);
  if (error.status == tonepack_status::ok) {
    error = tonepack_create(out_path, &out);
  }
  if (error.status == tonepack_status::ok) {
    error = tonepack(type, out);
  }
  if (out != nullptr) {
    if (std::fclose(out) != 0 && error.status == tonepack_status::ok) {
      error = {tonepack_status::cannot_write, out_path};
    }
    // Only a complete image may stay: a partial one would block the
    // rerun with "FILE EXISTS" and could be mistaken for a good image.
    if (error.status != tonepack_status::ok) {
      unlink(out_path);
    }
  }
  if (error.status == tonepack_status::cannot_write) {
    error.path = out_path;
  }
  tonepack_report(error);
  std::fflush(stdout);
  return error.status == tonepack_status::ok ? 0 : 1;
}
