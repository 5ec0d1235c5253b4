// Sound image command line and image writer.
#pragma once
#include <cstdint>
#include <cstdio>


#include "soundimage/eeprom-chips.h"
#include "soundimage/image-format.h"
#include "soundimage/wav-read.h"

// Every way a run can fail. Each has exactly one message (tonepack_report);
// nothing below tonepack_main prints an error or ends the process, so the
// checks can be driven in-process by tests and the fuzzer.
enum class tonepack_status {
  ok,
  usage,         // the usage text
  internal,      // a missing input path; printed without a path
  wav,           // an input refused by the WAV checks: the verdict says why
  file_exists,
  cannot_write,  // output cannot be created, written, flushed or published
  eeprom_size,   // --eeprom: a size that names no EEPROM (the path is the text)
  too_large,     // --eeprom: the image does not fit the EEPROM
  interrupted,   // a caught signal; the program ends as it says, printing nothing
};
// An error travelling up to tonepack_main: what failed, the path its
// message names and, for tonepack_status::wav, the input's verdict.
// cannot_write errors raised while writing carry no path; tonepack_main
// names the output file.
struct tonepack_error {
  tonepack_status status;
  const char* path;
  wav_status verdict = wav_status::ok;
  uint64_t image_size = 0;  // too_large: the image's bytes
};

// Set by the command line: "-v" and the inputs (start, repeat, end for a
// repeat image; only the first for a one-shot image, the others null).
extern int opt_verbose;
extern const char* f_wav[3];
// Set by "--eeprom SIZE": the EEPROM the image must fit (0: any size), and
// by "--hex": the image is written as Intel HEX.
extern eeprom_size opt_eeprom;
extern int opt_hex;

// The whole program: parses the command line, writes the image to a hidden
// temporary file and publishes it once it is complete and the report is
// out. On any error it prints its one message, leaves no image and returns
// 1; a caught SIGINT, SIGTERM or SIGHUP ends the process by that signal.
// Returns 0 on success. Safe to call repeatedly in one process.
int tonepack_main(int argc, char** argv);

// Prints the usage text (it does not end the process).
void tonepack_usage();

// Prints the message of an error (nothing for ok).
void tonepack_report(tonepack_error error);

// Writes the image of the given type (IMAGE_REPEAT or IMAGE_ONESHOT) for f_wav to out and flushes it.
// Every input is opened and checked before the first image byte is
// written, and the image is refused if its end address would not fit 32
// bits. Each input is opened once and its samples copied from what was
// checked.
tonepack_error tonepack(int type, FILE* out);
