// WAV writer: plain 8-bit mono 8000 Hz PCM, the one format tonepack reads.
#include "tonetool/wav-write.h"

#include <cstring>

namespace {
void wav_put(uint8_t* at, uint32_t value, int width) {
  for (int i = 0; i < width; i++) {
    at[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}
}  // namespace

void wav_header(uint8_t header[WAV_HEADER_SIZE], uint32_t n) {
  std::memcpy(header, "RIFF", 4);
  wav_put(header + 4, 36 + n + (n & 1u), 4);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  wav_put(header + 16, 16, 4);    // "fmt " chunk size
  wav_put(header + 20, 1, 2);     // PCM
  wav_put(header + 22, 1, 2);     // mono
  wav_put(header + 24, 8000, 4);  // samples per second
  wav_put(header + 28, 8000, 4);  // bytes per second
  wav_put(header + 32, 1, 2);     // bytes per sample frame
  wav_put(header + 34, 8, 2);     // bits per sample
  std::memcpy(header + 36, "data", 4);
  wav_put(header + 40, n, 4);
}
