// tonetool split: cuts a looping WAV into the start, repeat and end parts of
// a repeat image, at a loop given, marked in the file or found; the loop
// points snapped to crossings, the seam cross-faded on request.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct split_options {
  std::string loop_text;       // --loop FROM:TO (bounds with --auto); empty: none
  bool snap = false;           // --snap
  bool automatic = false;      // --auto
  std::string crossfade_text;  // --crossfade N or Nms; empty: none
  std::string min_text;        // --min: shortest loop for --auto; empty: the default
  std::string max_text;        // --max: longest loop for --auto; empty: the whole range
};

int tone_split(const std::string& path, const std::vector<std::string>& outputs,
               const split_options& options);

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

struct loop_bounds;

// The loop lengths of `loops` and `split --auto` from --min and --max into
// bounds: by default a tenth of a second, or half of a shorter range (one
// sample at the least), up to the whole range. A text that is no length,
// or --min above --max, fails with status 2 (the command names the second).
void tonetool_loop_lengths(const char* command, const std::string& min_text,
                           const std::string& max_text, uint64_t range, loop_bounds& bounds);

// Parses a length: a sample count, or milliseconds with an "ms" suffix
// ("8ms" is 64 samples, rounded to the nearest sample). None when the
// text is not of that form.
std::optional<uint64_t> tonetool_parse_length(const std::string& text);
