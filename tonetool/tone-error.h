// How tonetool's commands fail (as tool_failure, failure/failure.h), in the
// words of its messages, and the formatting of those messages.
#pragma once
#include <string>

#include "failure/failure.h"

// Throws the failure "SUBJECT: error: WHAT" with the exit status, on its way
// to tonetool_main, which prints it; outputs not yet published are removed
// as the stack unwinds.
[[noreturn]] void tool_fail(int status, const std::string& subject, const std::string& what);

// Throws the quiet failure of a caught signal, on its way to tonetool_main,
// which ends the process by the signal once the outputs are gone.
[[noreturn]] void tool_fail_interrupted();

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
