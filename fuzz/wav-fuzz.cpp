// Fuzz target: the WAV check and chunk walk of tonepack on arbitrary bytes.
//
// The input is served from memory (fmemopen) to wav_pcm_stream, once sizing
// and once copying, and both results are held against a plain reading of the
// same bytes: the same verdict, the same count, and the copied samples are
// exactly the data chunk's body.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "soundimage/tonepack.h"

namespace {

struct expected {
  tonepack_status status;
  uint64_t start;
  uint32_t count;
};

uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// What a WAV of these bytes must give, read straight off the array.
expected reference(const uint8_t* data, size_t size) {
  if (size < 36 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVEfmt ", 8) != 0) {
    return {tonepack_status::not_wave, 0, 0};
  }
  if (le16(data + 20) != 1) return {tonepack_status::not_pcm, 0, 0};
  if (le16(data + 22) != 1) return {tonepack_status::not_monoral, 0, 0};
  if (le32(data + 24) != 8000) return {tonepack_status::sampling_rate, 0, 0};
  if (le32(data + 28) != 8000) return {tonepack_status::data_speed, 0, 0};
  if (le16(data + 34) != 8) return {tonepack_status::bit_sample, 0, 0};
  uint64_t fmt_size = le32(data + 16);
  uint64_t pos = 20 + fmt_size + (fmt_size & 1);
  for (;;) {
    if (pos + 8 > size) return {tonepack_status::unsupported, 0, 0};
    const uint64_t body = le32(data + pos + 4);
    if (std::memcmp(data + pos, "data", 4) == 0) {
      if (pos + 8 + body > size) return {tonepack_status::unsupported, 0, 0};
      return {tonepack_status::ok, pos + 8, static_cast<uint32_t>(body)};
    }
    pos += 8 + body + (body & 1);
  }
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "wav-fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;  // fmemopen refuses an empty buffer; a short file is covered by 1..35
  }
  const expected want = reference(data, size);

  FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  check(in != nullptr, "fmemopen");
  uint32_t count = 1;
  const tonepack_status sized = wav_pcm_stream(in, nullptr, &count);
  std::fclose(in);
  check(sized == want.status, "sizing verdict differs from the reference");
  check(count == want.count, "sizing count differs from the reference");

  char* copy = nullptr;
  size_t copy_size = 0;
  FILE* out = open_memstream(&copy, &copy_size);
  check(out != nullptr, "open_memstream");
  in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  check(in != nullptr, "fmemopen");
  const tonepack_status copied = wav_pcm_stream(in, out, &count);
  std::fclose(in);
  std::fclose(out);
  check(copied == want.status, "copying verdict differs from sizing");
  if (copied == tonepack_status::ok) {
    check(count == want.count, "copying count differs from sizing");
    check(copy_size == want.count, "copied byte count differs from the header count");
    check(copy_size == 0 || std::memcmp(copy, data + want.start, copy_size) == 0,
          "copied samples are not the data chunk's body");
  } else {
    check(copy_size == 0, "samples copied from a refused file");
  }
  std::free(copy);
  return 0;
}
