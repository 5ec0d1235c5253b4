// A picture of one seed's run: a lane for the motor, each track direction,
// each turnout and each accessory the run sets, and the stays, over the run's
// trace lines, as SVG. layoutcheck --timeline writes it and the page shows
// the same text from the WebAssembly engine.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/session.h"

class layout_parts;

enum class timeline_end {
  home,         // came home `homes` times, as layoutrun's run does
  fatal,        // a fatal error stopped the run (or the script does not load)
  line_budget,  // more trace lines than the picture takes
  step_budget,  // no end within the step budget (a loop that never comes home)
};

struct timeline_options {
  uint32_t seed = 0;
  int32_t homes = 2;
  uint64_t max_lines = 2000;     // trace lines drawn at most
  uint64_t max_steps = 1000000;  // steps of the run loop at most
  // The layout the run drives (nullptr: none): attached for the run and
  // detached after it, and the picture's time is the model's clock.
  const layout_model* layout = nullptr;
};

// A stretch of the run the train spends on one piece, from `from_ms` on.
struct timeline_train_stretch {
  int64_t from_ms = 0;
  int32_t piece = 0;
};

struct timeline_run_result {
  timeline_options options;
  std::vector<exec_event> events;  // one per trace line, in order
  // The line of `output` (from 1) each event's trace line stands on, beside
  // `events`: the monitor's lines before a trace line are not its own.
  std::vector<uint64_t> event_output_lines;
  // With a layout model attached (else empty): where the train was and the
  // model's clock as each event's trace line was written, beside `events`.
  std::vector<layout_train_place> event_places;
  std::vector<int64_t> event_times_ms;
  // With options.layout: the pieces the train was on, in order, the faults
  // of the script on the layout, and the model's clock when the run ended.
  std::vector<timeline_train_stretch> train;
  std::vector<layout_event> faults;
  int64_t end_ms = 0;
  // The lines of `output` before "*** EXECUTION TRACE", once the run got
  // there (a script the loading passes stop has no trace).
  std::optional<uint64_t> trace_start;
  // Trace lines printed before each "HOME POSITION" line.
  std::vector<uint64_t> home_after;
  timeline_end end = timeline_end::home;
  std::string fatal;  // the fatal line as layoutrun prints it, for timeline_end::fatal
  // What layoutrun -r SEED -h HOMES prints (banners, label list, trace), up
  // to where the run ended or was stopped.
  std::string output;
};

// Runs the script image (loading passes included) under the options' seed as
// layoutrun -r SEED -h HOMES does, and records its output and what every
// trace line did.
// Uses this thread's engine state.
timeline_run_result timeline_run(const std::string& image, const timeline_options& options);

// The picture as an SVG document. Each trace line's mark carries its numbers
// (data-trace, data-line) and a tooltip; `title` names the script. A run on
// a layout is drawn over the model's clock in seconds, with a lane for the
// piece the train is on and its faults, and the lanes name the parts as
// `parts` does (nullptr: by number).
std::string timeline_svg(const timeline_run_result& run, const std::string& title,
                         const layout_parts* parts = nullptr);
