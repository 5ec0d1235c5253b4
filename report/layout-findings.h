// What the train met on the layout, in a user's words: for each fault the
// layout model can raise (layout_event_kind), the finding's id, what happened
// with the parts named, and how to fix it; and the sensor jumps whose reading
// the layout decides. The sweep's report (report/sweep-report) makes
// diagnostics of them, so the text report, --json, the server and the page
// all say the same.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "session/layout-parts.h"
#include "session/script-lines.h"
#include "sweep/sweep.h"

// What the reports know of the layout a sweep ran on: the file as a replay
// command names it, its description and parts, and the script's lines with
// their parameters (which part each statement names).
struct report_layout {
  std::string path;
  layout_desc desc;
  layout_parts parts;
  script_lines lines;  // empty when the script does not pass its passes
};

// Reads the script's lines with the engine's reader on this thread (its
// engine state is changed): build it before a sweep or its reports, never
// between the reads of a text_reader.
report_layout report_layout_read(const std::string& layout_path, const layout_desc& desc,
                                 const std::string& image);

// One finding as a user reads it.
struct layout_finding_words {
  const char* id = nullptr;  // kebab-case, as diagnostics and JSON name it: "buffer-stop"
  bool error = true;
  std::string message;  // what happened, the parts named
  std::string hint;     // how to fix it
  // The part the event names (a sensor, a turnout, a track), if any.
  bool has_part = false;
  layout_part_kind part = layout_part_kind::sensor;
};

// The words of a fault the sweep met (its kind must be a fault:
// layout_event_is_fault), at its line of the script.
layout_finding_words layout_finding_of(const report_layout& layout, const sweep_layout_finding& f);

// A sensor jump whose reading the layout decides: the sensor it reads is on
// the track, and in every seed that runs it the jump goes the same way.
struct layout_sensor_jump {
  uint16_t line = 0;
  uint8_t sensor = 0;
  bool always_there = false;  // the train is at the sensor each time (else never)
  bool taken = false;         // the jump is always taken (else never)
  char letter = '$';
  uint32_t seeds = 0;         // seeds that run the line
  uint32_t first_seed = SWEEP_NONE;
};
std::vector<layout_sensor_jump> layout_sensor_jumps(const report_layout& layout, const sweep_result& r);
layout_finding_words layout_sensor_jump_words(const report_layout& layout, const layout_sensor_jump& j);

// A statement's parts by name, as the parameters' meanings in the statement
// table call them: "brake at sensor loop_brake (4), stop at sensor loop_halt
// (5)"; "" for a line that names no part.
std::string layout_line_parts(const report_layout& layout, uint16_t line);

// The command that replays a seed on the layout and stops at its first fault.
std::string layout_replay(const report_layout& layout, const std::string& script_path, uint32_t seed,
                          int32_t homes, uint64_t max_steps);

// Milliseconds as seconds to the hundredth: "41.20 s".
std::string layout_seconds(uint64_t ms);
