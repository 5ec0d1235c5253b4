// How the companions fail: one error type, thrown where the fault is found,
// and the one guard that reports whatever reaches a program's main or a
// thread's boundary, std::bad_alloc included, instead of letting it end the
// process there and then.
#pragma once
#include <stdexcept>
#include <string>

// A fault on its way to the one place that reports it: the text to print on
// standard error (one or more lines, without the last line end) and the exit
// status the program ends with. Empty text says nothing more: an interruption,
// which the signal that caused it reports by ending the process.
class tool_failure : public std::runtime_error {
 public:
  tool_failure(int status, const std::string& text) : std::runtime_error(text), status_(status) {}
  int status() const noexcept { return status_; }
  bool quiet() const noexcept { return what()[0] == '\0'; }

 private:
  int status_;
};

// Called inside a handler: what the exception being handled says, in words:
// a failure's text, "out of memory" for std::bad_alloc, what() of any other
// std::exception, "unknown failure" for anything else. Never throws: storage
// holds a copy where one is needed, and a copy there is no memory for says
// "out of memory".
const std::string& failure_text(std::string& storage) noexcept;

// The last guard of a program: called inside a handler, it writes out what
// standard output holds, then reports the exception being handled on standard
// error as one line and returns the status to end with. A tool_failure prints
// its own text and gives its own status; anything else prints `prefix` and
// failure_text's words, and gives `status`. Allocates nothing and never throws.
int failure_report(const char* prefix, int status) noexcept;
