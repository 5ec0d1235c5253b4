// What the train met on the layout, in a user's words.
#include "report/layout-findings.h"

#include <algorithm>

#include "report/shell-quote.h"

namespace {

// Null when the script has no such line, and for all lines once report_layout_read has dropped
// them, so callers test the result. The pointer looks into layout.lines and lasts only as long as
// that vector is left alone.
const script_line* line_of(const report_layout& layout, uint16_t line) {
  const int i = script_lines_find(layout.lines, line);
  return i < 0 ? nullptr : &layout.lines.lines[static_cast<size_t>(i)];
}

// The sensor a run on this line waits for: its statement's last sensor
// parameter (the table names it "stop at sensor" for R, "pass sensor" for
// X); -1 when the line starts no run.
int run_sensor(const report_layout& layout, uint16_t line) {
  const script_line* l = line_of(layout, line);
  // No line and a line whose kind is in no statement table entry both end as a null `st`, so one
  // test covers the two.
  const script_statement* st = l != nullptr ? script_statement_of_kind(l->kind) : nullptr;
  if (st == nullptr) return -1;
  int sensor = -1;
  for (int i = 0; i < SCRIPT_PARAMS_MAX && st->params[i] != '\0'; ++i) {
    layout_part_kind kind;
    // There is no break on a match, so a later sensor parameter replaces an earlier one: for
    // "brake at sensor 4, stop at sensor 5" the result is 5.
    if (layout_part_of_param(st->params[i], kind) && kind == layout_part_kind::sensor) sensor = l->param[i];
  }
  return sensor;
}

// A number the description does not list counts as off the track.
bool on_track(const layout_desc& desc, int number) {
  for (const layout_sensor& s : desc.sensors) {
    if (s.number == number) return s.on_track;
  }
  return false;
}

// Both track sections, as "main (1) and loop (2)", in track order.
std::string both_sections(const report_layout& layout) {
  std::vector<int> tracks;
  for (const layout_section& s : layout.desc.sections) tracks.push_back(s.number);
  // The description may list its sections in another order; sorting by number keeps the wording
  // the same for the same tracks.
  std::sort(tracks.begin(), tracks.end());
  std::string text;
  for (size_t i = 0; i < tracks.size(); ++i) {
    if (i != 0) text += " and ";
    text += layout.parts.label(layout_part_kind::track, tracks[i]);
  }
  return text.empty() ? "the two track sections" : text;
}

}  // namespace

report_layout report_layout_read(const std::string& layout_path, const layout_desc& desc,
                                 const std::string& image) {
  report_layout layout;
  layout.path = layout_path;
  layout.desc = desc;
  layout.parts = layout_parts(desc);
  std::string error;
  // A script that cannot be read is no error here: the message is dropped and the lines are left
  // empty. Faults still get their words, only without the sensor a run waits for, while
  // layout_sensor_jumps and layout_line_parts come back empty.
  if (!script_lines_read(image, layout.lines, error)) layout.lines = script_lines{};
  return layout;
}

layout_finding_words layout_finding_of(const report_layout& layout, const sweep_layout_finding& f) {
  layout_finding_words w;
  // Naming a part through this lambda also records its kind in `w`, so it is called only for the
  // part the event itself names. Any other part has to go through layout.parts.label, or has_part
  // would be set for it.
  auto label = [&](layout_part_kind kind, int number) {
    w.has_part = true;
    w.part = kind;
    return layout.parts.label(kind, number);
  };
  // Found from the script line and not from the event, so it is named without setting has_part.
  // With no run on the line it is -1 and `before` stays empty, which leaves a sentence that still
  // reads whole.
  const int sensor = run_sensor(layout, f.line);
  const std::string before =
      sensor > 0 ? " before it reaches " + layout.parts.label(layout_part_kind::sensor, sensor) : "";
  switch (f.kind) {
    case layout_event_kind::buffer_stop:
      w.id = "buffer-stop";
      w.message = "the train runs into a buffer stop" + before;
      w.hint = "the sensor the run waits for is not ahead of the train: set the turnouts of the route "
               "(T, then U) and the track section's direction (D) towards it before the run";
      break;
    case layout_event_kind::never_arrives: {
      w.id = "never-arrives";
      const std::string s = label(layout_part_kind::sensor, f.id);
      // The same event has two causes with different cures: a sensor on the track is missed
      // because of the route, one off the track can't be reached by any route.
      if (on_track(layout.desc, f.id)) {
        w.message = "the train goes round and round and never reaches " + s;
        w.hint = "the route the turnouts are set to does not pass " + s +
                 ": set the turnouts (T, then U) so that it does before the run, or wait for a sensor "
                 "on the way";
      } else {
        w.message = "the train never reaches " + s + ": it is not on the track";
        w.hint = "a run waits for a sensor the train passes: give it a sensor on the track";
      }
      break;
    }
    case layout_event_kind::short_at_gap:
      w.id = "short-at-gap";
      w.message = "short circuit at the gap: the train crosses from one track section into the other "
                  "while " +
                  both_sections(layout) + " are set against each other";
      w.hint = "set both sections' directions (D) so that they drive the train the same way across the "
               "gap before it gets there; in a reverse loop, change the main line's direction while "
               "the train is inside the loop";
      break;
    case layout_event_kind::against_turnout: {
      w.id = "against-turnout";
      const std::string t = label(layout_part_kind::turnout, f.id);
      w.message = "the train runs into the points of " + t + " from the leg it is not set to";
      w.hint = "set " + t + " to the leg the train comes in on (T, then U) before the train gets there";
      break;
    }
    case layout_event_kind::no_speed:
      w.id = "no-speed";
      w.message = "the train cannot move: the motor is off or the speed step gives it no speed";
      // An id of 0 means there is no sensor to name; the sentence then ends early and has_part
      // stays false.
      if (f.id != 0) w.message += ", so it never reaches " + label(layout_part_kind::sensor, f.id);
      w.hint = "switch the motor on (M 1) before the run and give the run a speed step that moves the "
               "train ([speeds] in the layout file says how fast each step is)";
      break;
    case layout_event_kind::section_reversed: {
      w.id = "section-reversed";
      const std::string t = label(layout_part_kind::track, f.id);
      w.message = "track section " + t + " is reversed under the running train";
      w.hint = "change a section's direction (D) while the train stands (after an R), or while it "
               "runs on the other section";
      break;
    }
    // These kinds are listed instead of using a default. A kind with no case at all would leave
    // `id` null, so a new one needs its words here.
    case layout_event_kind::run_started:
    case layout_event_kind::sensor_passed:
    case layout_event_kind::braking_started:
    case layout_event_kind::stopped:
    case layout_event_kind::passed_target:
    case layout_event_kind::turnout_thrown:
    case layout_event_kind::halted:
      // Not faults: the sweep records none of them.
      w.id = "layout";
      w.message = "the train met something on the layout";
      break;
  }
  return w;
}

std::vector<layout_sensor_jump> layout_sensor_jumps(const report_layout& layout, const sweep_result& r) {
  std::vector<layout_sensor_jump> out;
  for (const sweep_jump& j : r.jumps) {
    // A line beyond the end of the counts is taken as run by no seed, and is skipped below.
    const uint32_t ran = j.line < r.line_seeds.size() ? r.line_seeds[j.line] : 0;
    // One seed going the other way is enough to drop the jump: 100 taken and 0 not taken is kept,
    // 99 and 1 is not.
    if (ran == 0 || (j.taken != 0 && j.not_taken != 0)) continue;
    const script_line* l = line_of(layout, j.line);
    const script_statement* st = l != nullptr ? script_statement_of_kind(l->kind) : nullptr;
    // Only a jump on what a sensor reads: a '?' draws its chance.
    if (st == nullptr || st->does.draw != script_draw::sensor) continue;
    // Both start at -1, so that a statement lacking either parameter is told apart from one that
    // has the value 0.
    int sensor = -1, reads = -1;
    for (int i = 0; i < SCRIPT_PARAMS_MAX && st->params[i] != '\0'; ++i) {
      layout_part_kind kind;
      if (layout_part_of_param(st->params[i], kind) && kind == layout_part_kind::sensor) sensor = l->param[i];
      if (st->params[i] == 'B') reads = l->param[i];  // the reading that jumps
    }
    // A sensor off the track reads from the random source: no physical reason.
    if (sensor < 0 || reads < 0 || !on_track(layout.desc, sensor)) continue;
    layout_sensor_jump s;
    s.line = j.line;
    s.sensor = static_cast<uint8_t>(sensor);
    // Always taken: it always reads `reads`; never taken: always the other.
    const int always_reads = j.taken != 0 ? reads : 1 - reads;
    // Being at the sensor is a reading of 1, whichever way the jump goes. A jump on reading 0 that
    // is never taken gives 1 - 0 = 1, so the train is always there; a jump on 1 that is never
    // taken gives 0, so it never is.
    s.always_there = always_reads == 1;
    s.taken = j.taken != 0;
    s.letter = static_cast<char>(j.letter);
    s.seeds = ran;
    s.first_seed = j.line < r.line_first_seed.size() ? r.line_first_seed[j.line] : SWEEP_NONE;
    out.push_back(s);
  }
  return out;
}

layout_finding_words layout_sensor_jump_words(const report_layout& layout, const layout_sensor_jump& j) {
  layout_finding_words w;
  // A one-sided jump is not a fault of the run, so it is marked as less than an error.
  w.error = false;
  w.has_part = true;
  w.part = layout_part_kind::sensor;
  const std::string s = layout.parts.label(layout_part_kind::sensor, j.sensor);
  // The first piece is made a std::string because adding a char to a plain literal would move the
  // pointer instead of appending the letter.
  const std::string jump = std::string(": the '") + j.letter + "' jump is " + (j.taken ? "always" : "never") +
                           " taken, in all " + std::to_string(j.seeds) + " seeds that run it";
  // The wording follows where the train is, not whether the jump is taken: "always at" can go with
  // "never taken", which is why `jump` is built apart.
  if (j.always_there) {
    w.id = "always-at-sensor";
    w.message = "the train is always at " + s + " here" + jump;
    w.hint = "the test of " + s + " changes nothing here: leave it out, or test a sensor the train may "
             "or may not be at";
  } else {
    w.id = "never-at-sensor";
    w.message = "the train can never be at " + s + " here" + jump;
    w.hint = "the train stands elsewhere whenever this line runs: test the sensor where the train "
             "stops (the stop sensor of the R before it), or move the test after the run that brings "
             "the train there";
  }
  return w;
}

std::string layout_line_parts(const report_layout& layout, uint16_t line) {
  const script_line* l = line_of(layout, line);
  const script_statement* st = l != nullptr ? script_statement_of_kind(l->kind) : nullptr;
  if (st == nullptr) return "";
  std::string text;
  for (int i = 0; i < SCRIPT_PARAMS_MAX && st->params[i] != '\0'; ++i) {
    layout_part_kind kind;
    if (!layout_part_of_param(st->params[i], kind)) continue;
    // The separator depends on the text so far and not on `i`, since parameters that name no part
    // are skipped and the first part may come late.
    if (!text.empty()) text += ", ";
    // A parameter without a name in the statement table falls back on the general word for its
    // kind of part.
    const std::string what = st->param_names[i] != nullptr ? st->param_names[i] : layout_part_word(kind);
    text += what + " " + layout.parts.label(kind, l->param[i]);
  }
  return text;
}

std::string layout_replay(const report_layout& layout, const std::string& script_path, uint32_t seed,
                          int32_t homes, uint64_t max_steps) {
  std::string command = "layoutcheck --explain " + std::to_string(seed);
  // Options are written only where they differ from the defaults of sweep_options, which keeps the
  // command short. It replays the same run only while layoutcheck starts from those same defaults.
  if (homes != sweep_options{}.homes) command += " --homes " + std::to_string(homes);
  if (max_steps != sweep_options{}.max_steps) command += " --max-steps " + std::to_string(max_steps);
  // Both paths are quoted for the shell, since they may hold spaces or other characters it would
  // act on.
  return command + " --layout " + shell_quote(layout.path) + " " + shell_quote(script_path);
}

std::string layout_seconds(uint64_t ms) {
  // Adding 5 before the division rounds to the nearest hundredth: 41196 ms gives 41201 / 10 =
  // 4120, shown as "41.20 s". Whole numbers throughout keep the text free of floating-point
  // rounding.
  const uint64_t hundredths = (ms + 5) / 10;
  const uint64_t frac = hundredths % 100;
  // The zero keeps two decimals: 1050 ms is 105 hundredths, a remainder of 5, and must read "1.05
  // s" and not "1.5 s".
  return std::to_string(hundredths / 100) + "." + (frac < 10 ? "0" : "") + std::to_string(frac) + " s";
}
