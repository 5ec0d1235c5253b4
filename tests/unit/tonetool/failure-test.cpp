// Unit tests: what the last guard of a program says and ends with, for each
// kind of exception that can reach it, and the words the server and the
// sweep's callers take from one.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <new>
#include <stdexcept>
#include <string>

#include "failure/failure.h"

namespace {

struct escaped {
  const char* name;
  std::function<void()> raise;
  const char* text;  // failure_text's words
  int status;        // failure_report's status, given 7
  const char* line;  // what failure_report prints on standard error
};

const escaped cases[] = {
    {"failure", [] { throw tool_failure(1, "in.wav: error: cannot read"); },
     "in.wav: error: cannot read", 1, "in.wav: error: cannot read\n"},
    {"failure_of_lines",
     [] { throw tool_failure(2, "prog: bad\nTry 'prog --help' for more information."); },
     "prog: bad\nTry 'prog --help' for more information.", 2,
     "prog: bad\nTry 'prog --help' for more information.\n"},
    {"quiet_failure", [] { throw tool_failure(3, ""); }, "", 3, ""},
    {"memory", [] { throw std::bad_alloc(); }, "out of memory", 7, "prog: out of memory\n"},
    {"memory_of_an_array", [] { throw std::bad_array_new_length(); }, "out of memory", 7,
     "prog: out of memory\n"},
    {"exception", [] { throw std::runtime_error("no threads left"); }, "no threads left", 7,
     "prog: no threads left\n"},
    {"odd", [] { throw 42; }, "unknown failure", 7, "prog: unknown failure\n"},
};

void PrintTo(const escaped& e, std::ostream* os) { *os << e.name; }

class FailureOf : public ::testing::TestWithParam<escaped> {};

TEST_P(FailureOf, TextAndReport) {
  const escaped& e = GetParam();
  try {
    e.raise();
    FAIL() << "nothing thrown";
  } catch (...) {
    std::string storage;
    EXPECT_EQ(failure_text(storage), e.text);
    ::testing::internal::CaptureStderr();
    const int status = failure_report("prog: ", 7);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), e.line);
    EXPECT_EQ(status, e.status);
  }
}

INSTANTIATE_TEST_SUITE_P(Escaped, FailureOf, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<escaped>& p) { return std::string(p.param.name); });

}  // namespace
