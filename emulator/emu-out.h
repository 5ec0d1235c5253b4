// Standard output of layoutrun: one buffer for banners, trace and fatal lines,
// so everything comes out in the order it was produced.
#pragma once
#include <cstddef>
#include <cstdint>

// Chooses the buffering once at start-up: line by line on a terminal, in
// large blocks otherwise (a long trace into a pipe or file).
void emu_out_init();

void emu_out_text(const char* text);
void emu_out_bytes(const char* data, size_t n);
void emu_out_char(char ch);
void emu_out_uint(uint64_t value);
void emu_out_int(int64_t value);
// Ends a line; on a terminal the line is shown at once.
void emu_out_line_end();
// Writes out everything buffered. A failed write ends the run (see emu_out_failed).
void emu_out_flush();
// True once a write to standard output has failed; nothing more is written then.
bool emu_out_failed();
// The errno of the failed write.
int emu_out_errno();

// Test-only: send output to a sink instead of standard output (nullptr: back
// to standard output). Clears the buffer and the failure state.
using emu_out_sink = void (*)(const char* data, size_t n);
void emu_out_set_sink(emu_out_sink sink);
