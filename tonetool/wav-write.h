// WAV writer: plain 8-bit mono 8000 Hz PCM, the one format tonepack reads.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t WAV_HEADER_SIZE = 44;
// The RIFF length (36 + samples + a pad byte after an odd count) must fit
// 32 bits.
constexpr uint64_t WAV_MAX_SAMPLES = 0xFFFFFFFFu - 37;

// The header of a WAV holding n samples: a RIFF header, a 16-byte "fmt "
// chunk and the "data" chunk's header. The samples follow it, then one pad
// byte (0) when n is odd. n must be at most WAV_MAX_SAMPLES.
void wav_header(uint8_t header[WAV_HEADER_SIZE], uint32_t n);
