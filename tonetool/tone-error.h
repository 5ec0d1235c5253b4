// How tonetool's commands fail: an error on its way to tonetool_main, which
// prints it, and the formatting of its messages.
#pragma once
#include <string>

// An error on its way to tonetool_main, which prints it; outputs not yet
// published are removed as the stack unwinds.
struct tool_error {
  int status;
  std::string text;
};

// A caught signal on its way to tonetool_main, which ends the process by it
// once the outputs are gone.
struct tool_interrupted {};

// Throws the error "SUBJECT: error: WHAT" with the exit status.
[[noreturn]] void tool_fail(int status, const std::string& subject, const std::string& what);

// Lets a compiler that knows printf's rules check a formatting function's
// arguments against its format; others take the function as it is.
#if defined(__has_cpp_attribute)
#if __has_cpp_attribute(gnu::format)
#define TOOL_PRINTF_FORMAT(format_at, args_at) [[gnu::format(printf, format_at, args_at)]]
#endif
#endif
#ifndef TOOL_PRINTF_FORMAT
#define TOOL_PRINTF_FORMAT(format_at, args_at)
#endif

// printf into a string (at most 511 characters), for the messages of the
// reader and of the commands.
TOOL_PRINTF_FORMAT(1, 2) std::string text_format(const char* format, ...);
