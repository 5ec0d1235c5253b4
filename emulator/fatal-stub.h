// Fatal-error reporters: the controller's error stop, as one line on standard output.
#pragma once
#include <cstddef>
#include <cstdint>

#include "script/fatal.h"

// Ends a run early: thrown by every reporter once its line is printed, by the
// usage text and by an image file that cannot be opened. The driver catches
// it and ends the process, so tests and fuzzers can drive the engine in-process.
struct emu_stop {};

// What the last reporter reported, recorded before its line is printed, so
// that a caller running the engine in-process can read it.
enum class fatal_detail : uint8_t { none, character, value };
struct fatal_record {
  uint8_t code = 0;
  bool has_line = false;  // fatal(code) and parameters not closed carry no line
  uint16_t line = 0;
  script_error error = script_error::none;  // the fault, as the engine reported it
  uint8_t statement = 0;                    // see script_fault
  uint8_t param = 0;
  uint32_t offset = 0;
  fatal_detail detail = fatal_detail::none;
  uint16_t value = 0;  // the character or the value
};
// The controller's message of a report with a line; nullptr without one.
const char* fatal_message(const fatal_record& report);

// The one line a report prints, without its line end: "FATAL ERROR (code)",
// then for a report with a line " AT LINE n. message", then ": " and the
// value, or ": " and the character byte itself (even a control character).
// The reporters print exactly this; the checker shows the same line.
struct fatal_line {
  char text[160];
  size_t size = 0;
};
fatal_line fatal_format(const fatal_record& report);

// The last report on this thread (reset by emu_run_reset).
const fatal_record& fatal_last();
// Forgets the last report.
void fatal_reset();
