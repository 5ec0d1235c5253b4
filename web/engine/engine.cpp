// The page's engine: the checker, a seed's run with its picture and events,
// the sweep of every seed, and the language the editor colours, for
// JavaScript. Each entry returns a JSON text, valid until the next call; those
// about a script take its bytes. The work is layoutcheck's own (check_script,
// timeline_run, sweep_run and their reports) and the engine's tables.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "report/cfg-dot.h"
#include "check/check-report.h"
#include "check/check.h"
#include "report/explain.h"
#include "session/script-lines.h"
#include "report/sweep-report.h"
#include "sweep/sweep.h"
#include "report/timeline.h"
#include "session/session.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define ENGINE_EXPORT extern "C" EMSCRIPTEN_KEEPALIVE
#else
#define ENGINE_EXPORT extern "C"
#endif

namespace {

// The name the picture, the graph and the checker's diagnostics give the
// page's script (the page shows none of them by it; the sweep's report names
// no script).
constexpr const char* SCRIPT_NAME = "script.txt";

std::string answer;

const char* reply(const nlohmann::ordered_json& j) {
  answer = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return answer.c_str();
}

template <class Work>
const char* guarded(Work work) {
  try {
    return reply(work());
  } catch (const std::exception& e) {
    return reply({{"error", e.what()}});
  } catch (...) {
    return reply({{"error", "the engine stopped"}});
  }
}

const char* end_name(timeline_end end) {
  switch (end) {
    case timeline_end::home:
      return "home";
    case timeline_end::fatal:
      return "fatal";
    case timeline_end::line_budget:
      return "line budget";
    case timeline_end::step_budget:
      return "never home";
  }
  return "";
}

// layoutrun's output as its lines, without their ends (a last line without
// one is a line too).
nlohmann::ordered_json run_lines(const timeline_run_result& run) {
  nlohmann::ordered_json lines = nlohmann::ordered_json::array();
  std::string_view rest(run.output);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    lines.push_back(std::string(rest.substr(0, end)));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return lines;
}

const char* event_kind_name(exec_event_kind kind) {
  switch (kind) {
    case exec_event_kind::motor_off:
      return "motor_off";
    case exec_event_kind::motor_on:
      return "motor_on";
    case exec_event_kind::track_dir:
      return "track_dir";
    case exec_event_kind::run_until:
      return "run_until";
    case exec_event_kind::run_to:
      return "run_to";
    case exec_event_kind::stay:
      return "stay";
    case exec_event_kind::stay_abs:
      return "stay_abs";
    case exec_event_kind::turnout:
      return "turnout";
    case exec_event_kind::accessory_off:
      return "accessory_off";
    case exec_event_kind::accessory_on:
      return "accessory_on";
  }
  return "";
}

// The run's trace lines as the picture gets them: [{"output_line": the line
// of "lines" (from 1) it stands on, "trace_line", "script_line", "kind",
// "id", "value": the command's four numbers}].
nlohmann::ordered_json run_events(const timeline_run_result& run) {
  nlohmann::ordered_json events = nlohmann::ordered_json::array();
  for (size_t i = 0; i < run.events.size(); ++i) {
    const exec_event& e = run.events[i];
    events.push_back({{"output_line", run.event_output_lines[i]},
                      {"trace_line", e.trace_line},
                      {"script_line", e.script_line},
                      {"kind", event_kind_name(e.kind)},
                      {"id", e.id},
                      {"value", {e.value[0], e.value[1], e.value[2], e.value[3]}}});
  }
  return events;
}

// Every draw of the run and what it decided, as layoutcheck --explain
// annotates the trace: [{"after_line": the line of "lines" (from 1) it
// follows, "line": the script line, "text"}]. The explanation's lines are
// layoutrun's from its trace's first line on, cut where the picture is.
nlohmann::ordered_json run_draws(const std::string& image, const timeline_run_result& run) {
  nlohmann::ordered_json draws = nlohmann::ordered_json::array();
  if (!run.trace_start) return draws;
  const auto output_lines =
      static_cast<uint64_t>(std::count(run.output.begin(), run.output.end(), '\n'));
  explain_options explain;
  explain.seed = run.options.seed;
  explain.homes = run.options.homes;
  explain.max_steps = run.options.max_steps;
  explain.max_trace_lines = run.events.size();
  std::vector<explain_note> notes;
  explain_notes(image, explain, notes);
  for (const explain_note& note : notes) {
    const uint64_t after = *run.trace_start + note.after_lines;
    if (after > output_lines) break;
    draws.push_back({{"after_line", after}, {"line", note.line}, {"text", note.text}});
  }
  return draws;
}

// The bytes of ASCII the engine's predicate takes, as a string: the editor
// holds the script as UTF-16, in which a byte of 0x80 or more is never one
// character, so only ASCII can be compared there.
template <class Predicate>
std::string ascii_where(Predicate takes) {
  std::string found;
  for (int ch = 0; ch < 0x80; ++ch) {
    if (takes(static_cast<uint8_t>(ch))) found += static_cast<char>(ch);
  }
  return found;
}

// The language as the reader reads it, for the editor's colours: {"blanks",
// "digits", "statements": [{"letter", "params": one parameter letter per
// parameter, "usage", "summary"}]}, from the statement table and the memory
// cursor's own rules.
nlohmann::ordered_json language_json() {
  nlohmann::ordered_json statements = nlohmann::ordered_json::array();
  for (const script_statement& st : script_statements) {
    statements.push_back({{"letter", std::string(1, st.letter)},
                          {"params", st.params},
                          {"usage", st.usage},
                          {"summary", st.summary}});
  }
  nlohmann::ordered_json j;
  j["blanks"] = ascii_where(mem_is_space);
  j["digits"] = ascii_where(mem_is_digit);
  j["statements"] = statements;
  return j;
}

}  // namespace

// The numbers a run takes, as the command line takes them: {"seed": {"low",
// "high"}, "homes": {"low", "high"}}.
ENGINE_EXPORT const char* engine_ranges() {
  return guarded([] {
    const auto range = [](const session_range& r) { return nlohmann::ordered_json{{"low", r.low}, {"high", r.high}}; };
    return nlohmann::ordered_json{{"seed", range(SESSION_SEEDS)}, {"homes", range(SESSION_HOMES)}};
  });
}

// The diagnostics: {"file": ..., "errors", "warnings", "diagnostics": [...],
// "text": layoutcheck's text report}.
ENGINE_EXPORT const char* engine_check(const uint8_t* data, size_t n) {
  return guarded([&] {
    const check_result result = check_script(data, n);
    nlohmann::ordered_json j = check_report_json(SCRIPT_NAME, result, false);
    j["text"] = check_report_text(SCRIPT_NAME, result, false);
    return j;
  });
}

// One seed's run, as data: {"lines": layoutrun's output line by line,
// "events": every trace line's event, "draws": every draw and what it decided,
// "end", "trace_lines", "svg": the picture}. See run_events and run_draws.
ENGINE_EXPORT const char* engine_run(const uint8_t* data, size_t n, uint32_t seed, int32_t homes) {
  return guarded([&] {
    timeline_options options;
    options.seed = seed;
    options.homes = homes;
    const std::string image(reinterpret_cast<const char*>(data), n);
    const timeline_run_result run = timeline_run(image, options);
    nlohmann::ordered_json j;
    j["lines"] = run_lines(run);
    j["events"] = run_events(run);
    j["draws"] = run_draws(image, run);
    j["end"] = end_name(run.end);
    j["trace_lines"] = run.events.size();
    j["svg"] = timeline_svg(run, SCRIPT_NAME);
    return j;
  });
}

// Every seed's run, for a script without errors: {"sweep": the JSON report's
// sweep, "diagnostics": its findings as the checker's diagnostics (a loop that
// never comes home with "end_line", its last line), "text": the report's
// summary and details, "dot": the control-flow graph}.
ENGINE_EXPORT const char* engine_sweep(const uint8_t* data, size_t n, int32_t homes) {
  return guarded([&] {
    sweep_options options;
    options.homes = homes;
    options.jobs = 1;
    const sweep_result r = sweep_run(data, n, options);
    const std::string image(reinterpret_cast<const char*>(data), n);
    check_result found;
    found.diags = sweep_report_diagnostics(SCRIPT_NAME, image, r, options.max_steps);
    for (check_diag& d : found.diags) {
      ++(d.error ? found.errors : found.warnings);
      // The page replays a seed with its button, not with a command line.
      d.notes.erase(std::remove_if(d.notes.begin(), d.notes.end(), [](const check_note& note) { return note.replay; }),
                    d.notes.end());
    }
    nlohmann::ordered_json j;
    j["sweep"] = sweep_report_json(SCRIPT_NAME, r, options.max_steps);
    // The findings go to the editor as diagnostics, so the text is the
    // summary (with the memory the script fills) and the details.
    j["diagnostics"] = check_report_json(SCRIPT_NAME, found, false)["diagnostics"];
    const check_result checked = check_script(data, n);
    j["text"] = sweep_report_summary("", r, checked.memory_used, checked.memory_size) +
                sweep_report_details("", image, r);
    script_lines lines;
    std::string error;
    if (script_lines_read(image, lines, error)) {
      std::ostringstream dot;
      cfg_dot_write(lines, r, SCRIPT_NAME, dot);
      j["dot"] = dot.str();
    }
    return j;
  });
}

// The script language, for the editor: language_json's answer.
ENGINE_EXPORT const char* engine_language() {
  return guarded([] { return language_json(); });
}
