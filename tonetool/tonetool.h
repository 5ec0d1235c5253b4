// tonetool: looks into sound images, plays them out, takes them apart and
// cuts looping sounds into the three parts of a repeat image.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

// The whole program: parses the command line, runs one subcommand and
// returns the exit status: 0 success, 1 a bad input or a failed check,
// 2 a bad command line. Every error is printed here, on standard error.
int tonetool_main(int argc, char** argv);

// A loop given on the command line: samples from (first of the repeat part)
// up to but not including to.
struct tonetool_loop {
  uint64_t from;
  uint64_t to;
};

// Parses "FROM:TO", each a sample count or seconds with an "s" suffix
// ("0.5s", at 8000 samples per second, rounded to the nearest sample).
// None when the text is not of that form.
std::optional<tonetool_loop> tonetool_parse_loop(const std::string& text);
