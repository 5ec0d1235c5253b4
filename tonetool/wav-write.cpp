// WAV writer: plain 8-bit mono 8000 Hz PCM, the one format tonepack reads.
#include "tonetool/wav-write.h"

#include <cstring>

#include "soundimage/misc.h"

void wav_header(uint8_t header[WAV_HEADER_SIZE], uint32_t n) {
  std::memcpy(header, "RIFF", 4);
  put_32bit(header, 4, 36 + n + (n & 1u));
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put_32bit(header, 16, 16);    // "fmt " chunk size
  put_16bit(header, 20, 1);     // PCM
  put_16bit(header, 22, 1);     // mono
  put_32bit(header, 24, 8000);  // samples per second
  put_32bit(header, 28, 8000);  // bytes per second
  put_16bit(header, 32, 1);     // bytes per sample frame
  put_16bit(header, 34, 8);     // bits per sample
  std::memcpy(header + 36, "data", 4);
  put_32bit(header, 40, n);
}
