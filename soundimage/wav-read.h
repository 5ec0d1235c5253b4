// WAV inputs: what makes a file usable as a sound (the header checks and the
// chunk walk to "data"), the samples' place in it, a sampler loop, and the
// copying of samples. Every program that reads WAV files uses this module,
// so that none of them disagrees with another about what a usable file is.
//
// A usable file is RIFF WAVE with "fmt " as its first chunk, PCM, mono,
// 8000 samples per second, 8000 bytes per second, 8 bits per sample, and a
// "data" chunk reached by walking the chunks after "fmt " (each chunk of odd
// size followed by its pad byte) whose declared bytes all lie in the file.
// The overall RIFF length and the block alignment are not checked.
//
// All reads go through the input's buffer, so stepping over chunks costs
// memory operations, not system calls; the input is read at positions, never
// through a shared file position. A caught signal (platform_signal_caught)
// stops a long walk or copy with wav_status::interrupted.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

// The verdicts, in the order the checks are made. Each has one entry in
// the verdict table (wav_verdict): its message and what it asks of a file.
enum class wav_status {
  ok,
  not_found,      // no path, or not a regular file that opens (directories, FIFOs, devices)
  not_wave,       // no "RIFF"/"WAVEfmt " header, or shorter than 36 bytes
  not_pcm,        // format field is not 1
  not_monoral,    // channel count is not 1
  sampling_rate,  // sample rate is not 8000
  data_speed,     // byte rate is not 8000
  bit_sample,     // bits per sample is not 8
  unsupported,    // chunk layout: no "data" chunk, a chunk past the end, a read error
  cannot_write,   // wav_copy_samples only: the output refused a byte
  interrupted,    // a signal was caught; the program is to end as it says
};

// Size of an input's read buffer: large enough that walking a file of empty
// chunks costs about as much as reading it.
constexpr size_t WAV_BUFFER_SIZE = 128 * 1024;

// An open input. It holds its read buffer, so keep it static or on the
// heap rather than on a small stack.
struct wav_input {
  platform_file file = -1;
  const uint8_t* bytes = nullptr;  // bytes in view: buffer, or the caller's memory
  uint64_t bytes_at = 0;           // file position of bytes[0]
  size_t bytes_length = 0;
  uint64_t size = 0;  // length of the file when opened
  bool in_memory = false;
  uint8_t buffer[WAV_BUFFER_SIZE];
};

// Where the samples are: filled in by wav_check.
struct wav_layout {
  uint64_t fmt_end = 0;      // position of the first chunk after "fmt "
  uint64_t data_offset = 0;  // position of the first sample byte
  uint32_t data_size = 0;    // number of sample bytes (all present in the file)
};

// Opens path (a regular file only, never blocking): ok or not_found. A null
// path is not_found too; a caller with an "internal error" message for it
// checks first.
wav_status wav_open(wav_input* in, const char* path);

// Serves the n bytes at `bytes` as the file (tests, fuzzing, data already in
// memory); the caller keeps them alive while the input is in use.
void wav_open_memory(wav_input* in, const uint8_t* bytes, size_t n);

// Closes the file (if any); safe on a closed input.
void wav_close(wav_input* in);

// The header checks and the chunk walk to "data", in order; the first that
// fails is the verdict. On ok, *layout says where the samples are; on any
// other verdict it is all zero.
wav_status wav_check(wav_input* in, wav_layout* layout);

// The first loop of the first "smpl" chunk, as the chunk stores it.
enum class wav_loop_status {
  absent,       // no "smpl" chunk in the file
  found,        // a well-formed chunk; `loops` may be 0, then start and end are 0
  malformed,    // too short for its fixed part or for the loops it declares,
                // or reaching past the end of the file
  interrupted,  // a signal was caught during the walk
};

struct wav_loop {
  uint32_t loops = 0;  // the number of loops the chunk declares
  uint32_t start = 0;  // first loop: first sample of the loop
  uint32_t end = 0;    // first loop: last sample of the loop (inclusive, as stored)
};

// Looks for the first "smpl" chunk among all chunks after "fmt ", before
// or after "data", stepping as wav_check does; the walk ends quietly at the
// end of the file or at a chunk header cut short. Call after wav_check gave
// ok. The loop points are not checked against the data.
wav_loop_status wav_find_loop(wav_input* in, const wav_layout& layout, wav_loop* loop);

// Copies count sample bytes, starting `first` bytes into the data, to out.
// The range must lie inside layout.data_size (else unsupported, nothing
// copied). A file that shrank since the check gives unsupported; an output
// that refuses a byte gives cannot_write.
wav_status wav_copy_samples(wav_input* in, const wav_layout& layout, uint32_t first, uint32_t count,
                            FILE* out);

// Reads n bytes at position through the buffer: the number read (fewer only
// at the end of the file), or -1 on a read error.
int64_t wav_read_at(wav_input* in, uint64_t position, uint8_t* buffer, size_t n);

// A verdict's words, the one table of them every program uses:
//   report:  tonepack's message, followed by ": PATH" (null for ok and
//            interrupted, which print nothing);
//   problem: what is wrong with the file, in a sentence;
//   needs:   what a usable file has there instead.
struct wav_verdict_text {
  const char* report;
  const char* problem;
  const char* needs;
};
const wav_verdict_text& wav_verdict(wav_status status);

// Prints the verdict's one line, naming path, as tonepack reports it
// ("ERROR - NOT MONORAL: a.wav"); nothing for ok and interrupted.
void wav_report(FILE* stream, wav_status status, const char* path);

// The fields of the "fmt " chunk, for saying what a refused file is.
struct wav_format {
  uint16_t format_tag = 0;  // 1 PCM, 3 floating point, 0xFFFE extensible, ...
  uint16_t channels = 0;
  uint32_t rate = 0;       // samples per second
  uint32_t byte_rate = 0;  // bytes per second
  uint16_t bits = 0;       // bits per sample
  // Extensible header only: the format its sub-format names (1 PCM, 3
  // floating point), 0 when the chunk is too short to hold one.
  uint16_t sub_format = 0;
};

// The "fmt " fields of a file that passes the RIFF WAVE check (false when
// it does not: wav_status::not_wave or a read error).
bool wav_read_format(wav_input* in, wav_format* format);

// The format tag of an extensible header.
constexpr uint16_t WAV_FORMAT_EXTENSIBLE = 0xFFFE;
