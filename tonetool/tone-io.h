// File access for tonetool on top of platform/: inputs read at positions,
// outputs that appear whole or not at all, and copies between them that
// the kernel makes where it can.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

// Why path cannot be opened as an input: "no such file", "is a directory"
// or "not a regular file".
std::string io_why_not_input(const std::string& path);

enum class io_status { ok, short_input, read_error, write_error, interrupted };

// Appends n bytes of in, from offset on, to out's stream. short_input when
// in ends first (the file shrank since it was checked); interrupted when a
// signal was caught (platform_signal_caught) before the copy was done.
io_status io_copy_range(platform_file in, uint64_t offset, FILE* out, uint64_t n);

// The system's text for the last error, or fallback when there is none.
std::string io_last_error(const char* fallback);
