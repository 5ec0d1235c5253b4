// Sound image command line, image writer and WAV extraction.
#pragma once
#include <cstdint>
#include <cstdio>

// Every way a run can fail. Each has exactly one message (tonepack_report);
// nothing below tonepack_main prints an error or ends the process, so the
// checks can be driven in-process by tests and the fuzzer.
enum class tonepack_status {
  ok,
  usage,      // the usage text
  internal,   // a missing input path; printed without a path
  not_found,  // input cannot be opened as a file (directories included)
  not_wave,   // no "RIFF"/"WAVEfmt " header, or shorter than 36 bytes
  not_pcm,
  not_monoral,
  sampling_rate,
  data_speed,
  bit_sample,
  unsupported,  // chunk layout: no "data" chunk, chunk past the end, too big
  file_exists,
  cannot_write,  // output cannot be created, written or closed
};

// An error travelling up to tonepack_main: what failed and the path its
// message names. cannot_write errors raised while writing carry no path;
// tonepack_main names the output file.
struct tonepack_error {
  tonepack_status status;
  const char* path;
};

// Image types; internal numbers, the image itself stores 0xE0 / 0xE1.
constexpr int TONEPACK_REPEAT = 1;
constexpr int TONEPACK_ONESHOT = 2;

// Set by the command line: "-v" and the inputs (start, repeat, end for a
// repeat image; only the first for a one-shot image, the others null).
extern int opt_verbose;
extern const char* f_wav[3];

// The whole program: parses the command line, writes the image and, on any
// error, prints its one message, removes a partially written image and
// returns 1. Returns 0 on success. Safe to call repeatedly in one process.
int tonepack_main(int argc, char** argv);

// Prints the usage text (it does not end the process).
void usage();

// Prints the message of an error (nothing for ok).
void tonepack_report(tonepack_error error);

// Writes the image of the given type for f_wav to out and flushes it.
// Every input is checked and sized before the first image byte is written,
// and the image is refused if its end address would not fit 32 bits.
tonepack_error tonepack(int type, FILE* out);

// Checks a WAV stream from its first byte, finds its "data" chunk and, when
// out is given, copies the samples to out. *count receives the number of
// sample bytes (0 on error). Works on any seekable stream (fmemopen too).
tonepack_status wav_pcm_stream(FILE* in, FILE* out, uint32_t* count);

// wav_pcm_stream on the file at path, opened here and closed again.
tonepack_error wav_pcm_data(FILE* out, const char* path, uint32_t* count);
tonepack_error wav_pcm_size(const char* path, uint32_t* count);
tonepack_error wav_pcm_emit(FILE* out, const char* path, uint32_t* count);
