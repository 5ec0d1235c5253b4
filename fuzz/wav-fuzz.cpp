// Fuzz target: the WAV checks, chunk walk, sampler loop and sample copying
// of soundimage/wav-read on arbitrary bytes.
//
// The input is served from memory, checked, searched for a loop and copied,
// and every result is held against a plain reading of the same bytes: the
// same verdict, the same count, the same loop, and the copied samples are
// exactly the data chunk's body.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "soundimage/wav-read.h"

namespace {

struct expected {
  wav_status status;
  uint64_t start;
  uint32_t count;
  uint64_t fmt_end;
};

uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// What a WAV of these bytes must give, read straight off the array.
expected reference(const uint8_t* data, size_t size) {
  if (size < 36 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVEfmt ", 8) != 0) {
    return {wav_status::not_wave, 0, 0, 0};
  }
  if (le16(data + 20) != 1) return {wav_status::not_pcm, 0, 0, 0};
  if (le16(data + 22) != 1) return {wav_status::not_monoral, 0, 0, 0};
  if (le32(data + 24) != 8000) return {wav_status::sampling_rate, 0, 0, 0};
  if (le32(data + 28) != 8000) return {wav_status::data_speed, 0, 0, 0};
  if (le16(data + 34) != 8) return {wav_status::bit_sample, 0, 0, 0};
  uint64_t fmt_size = le32(data + 16);
  const uint64_t fmt_end = 20 + fmt_size + (fmt_size & 1);
  uint64_t pos = fmt_end;
  for (;;) {
    if (pos + 8 > size) return {wav_status::unsupported, 0, 0, 0};
    const uint64_t body = le32(data + pos + 4);
    if (std::memcmp(data + pos, "data", 4) == 0) {
      if (pos + 8 + body > size) return {wav_status::unsupported, 0, 0, 0};
      return {wav_status::ok, pos + 8, static_cast<uint32_t>(body), fmt_end};
    }
    pos += 8 + body + (body & 1);
  }
}

// The first "smpl" chunk's first loop, read straight off the array.
wav_loop_status reference_loop(const uint8_t* data, size_t size, uint64_t pos, wav_loop* loop) {
  *loop = {};
  for (;;) {
    if (pos + 8 > size) return wav_loop_status::absent;
    const uint64_t body = le32(data + pos + 4);
    if (std::memcmp(data + pos, "smpl", 4) == 0) {
      if (body < 36 || pos + 8 + body > size) return wav_loop_status::malformed;
      const uint64_t loops = le32(data + pos + 8 + 28);
      if (36 + 24 * loops > body) return wav_loop_status::malformed;
      loop->loops = static_cast<uint32_t>(loops);
      if (loops > 0) {
        loop->start = le32(data + pos + 8 + 36 + 8);
        loop->end = le32(data + pos + 8 + 36 + 12);
      }
      return wav_loop_status::found;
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

wav_input input;  // static: it holds a read buffer

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const expected want = reference(data, size);

  wav_open_memory(&input, data, size);
  wav_layout layout;
  const wav_status checked = wav_check(&input, &layout);
  check(checked == want.status, "verdict differs from the reference");
  if (checked != wav_status::ok) {
    check(layout.data_size == 0 && layout.data_offset == 0, "layout of a refused file");
    wav_close(&input);
    return 0;
  }
  check(layout.data_size == want.count, "count differs from the reference");
  check(layout.data_offset == want.start, "data offset differs from the reference");

  wav_loop loop;
  wav_loop want_loop;
  const wav_loop_status found = wav_find_loop(&input, layout, &loop);
  check(found == reference_loop(data, size, want.fmt_end, &want_loop),
        "loop verdict differs from the reference");
  check(loop.loops == want_loop.loops && loop.start == want_loop.start && loop.end == want_loop.end,
        "loop differs from the reference");

  char* copy = nullptr;
  size_t copy_size = 0;
  FILE* out = open_memstream(&copy, &copy_size);
  check(out != nullptr, "open_memstream");
  const wav_status copied = wav_copy_samples(&input, layout, 0, layout.data_size, out);
  std::fclose(out);
  check(copied == wav_status::ok, "copying a checked file failed");
  check(copy_size == want.count, "copied byte count differs from the header count");
  check(copy_size == 0 || std::memcmp(copy, data + want.start, copy_size) == 0,
        "copied samples are not the data chunk's body");
  std::free(copy);
  wav_close(&input);
  return 0;
}
