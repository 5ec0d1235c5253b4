// How tonetool's commands fail, and the formatting of their messages.
#include "tonetool/tone-error.h"

#include <cstdarg>
#include <cstdio>

void tool_fail(int status, const std::string& subject, const std::string& what) {
  throw tool_failure(status, subject + ": error: " + what);
}

void tool_fail_interrupted() { throw tool_failure(1, ""); }

std::string text_format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}
