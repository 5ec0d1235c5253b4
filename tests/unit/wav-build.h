// WAV files built in memory for the unit tests: chunks, the standard "fmt "
// body, the RIFF wrapper, counting samples and sampler-loop chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wav_build {

using bytes = std::string;

inline void put_le(bytes& out, uint32_t value, int width) {
  for (int i = 0; i < width; i++) {
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

// A chunk: tag, declared size (the body's unless given), body, pad byte.
inline bytes chunk(const char* tag, const bytes& body, int64_t declared = -1) {
  bytes out(tag, 4);
  put_le(out, declared < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(declared),
         4);
  out += body;
  if (body.size() % 2) {
    out += '\0';
  }
  return out;
}

inline bytes fmt_body() {
  bytes out;
  put_le(out, 1, 2);
  put_le(out, 1, 2);
  put_le(out, 8000, 4);
  put_le(out, 8000, 4);
  put_le(out, 1, 2);
  put_le(out, 8, 2);
  return out;
}

inline bytes wav_of(const bytes& chunks) {
  bytes out = "RIFF";
  put_le(out, static_cast<uint32_t>(4 + 24 + chunks.size()), 4);
  return out + "WAVE" + chunk("fmt ", fmt_body()) + chunks;
}

inline bytes counting(size_t n, int from = 0) {
  bytes out;
  for (size_t i = 0; i < n; i++) {
    out += static_cast<char>((from + i) & 0xFF);
  }
  return out;
}

// A "smpl" body: the fixed part declaring `declared` loops, then the given
// (start, end) pairs as loop records.
inline bytes smpl_body(uint32_t declared, const std::vector<std::pair<uint32_t, uint32_t>>& loops) {
  bytes out;
  for (int i = 0; i < 7; i++) {
    put_le(out, i == 3 ? 60 : 0, 4);  // maker, product, period, unity note 60, ...
  }
  put_le(out, declared, 4);
  put_le(out, 0, 4);  // sampler data size
  uint32_t id = 0;
  for (const auto& [start, end] : loops) {
    put_le(out, id++, 4);  // cue point id
    put_le(out, 0, 4);     // forward loop
    put_le(out, start, 4);
    put_le(out, end, 4);
    put_le(out, 0, 4);  // fraction
    put_le(out, 0, 4);  // play count: for ever
  }
  return out;
}

}  // namespace wav_build
