// One seed's run, explained: layoutrun's trace with every random draw shown
// where it happens and what it decided.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class layout_model;
class layout_parts;

// Annotation lines start with this; every other line is layoutrun's own.
inline constexpr const char* EXPLAIN_MARK = "  > ";

enum class explain_end {
  home,         // the run came home `homes` times, as layoutrun's does
  never_home,   // back in a state it had been in, with no home visit since
  fatal,        // a fatal error stopped the run (its line is in the trace)
  step_budget,  // no end within `max_steps` steps (layoutrun would run on)
  fault,        // with a layout: the first fault of the script on it
};

struct explain_options {
  uint32_t seed = 0;
  int32_t homes = 2;
  uint64_t max_steps = 0;  // 0: no limit
  // Trace lines after which the run stops without a word (the page's trace
  // is cut there too); 0: no limit.
  uint64_t max_trace_lines = 0;
  // With a layout: the model attached to the run, and its parts' names. Each
  // step that prints trace lines is followed by the time and where the
  // train is, parts are shown by name, and the run stops at the first fault.
  const layout_model* layout = nullptr;
  const layout_parts* parts = nullptr;
};

// Runs the script image (which must pass both loading passes; see
// script_lines_read) under one seed and writes, from "*** EXECUTION TRACE" on,
// the lines that `layoutrun -r SEED -h HOMES SCRIPT` prints, with an
// annotation line after every step that draws a random value: the line, the
// statement, the sensor or the threshold, the value drawn and whether the jump
// was taken. A run that comes back to a state it was in without a home visit
// in between loops for ever: the explanation ends there with a line that
// says so (layoutrun would go on). Uses this thread's engine state.
explain_end explain_run(const std::string& image, const explain_options& options,
                        std::ostream& out);

// One annotation of an explained run, as data: where it stands (the lines
// of layoutrun's output from "*** EXECUTION TRACE" on that come before it),
// the script line it is about and its words (what follows "LINE n: " in
// explain_run's line).
struct explain_note {
  uint64_t after_lines = 0;
  uint16_t line = 0;
  std::string text;
};

// The same run as explain_run, its annotations collected in `notes` instead
// of written among the trace's lines. Uses this thread's engine state.
explain_end explain_notes(const std::string& image, const explain_options& options,
                          std::vector<explain_note>& notes);
