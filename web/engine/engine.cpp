// The page's engine: the checker, a seed's run with its picture, and the sweep
// of every seed, for JavaScript. Each entry takes the script's bytes and
// returns a JSON text, valid until the next call; the work is layoutcheck's
// own (check_script, timeline_run, sweep_run and their reports).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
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

// One seed's run: {"output": layoutrun's output, "end", "trace_lines",
// "svg": the picture, "draws": [{"after_line": the output line (from 1) it
// follows, "line": the script line, "text"}]: every draw and what it decided,
// as layoutcheck --explain annotates the trace.
ENGINE_EXPORT const char* engine_run(const uint8_t* data, size_t n, uint32_t seed, int32_t homes) {
  return guarded([&] {
    timeline_options options;
    options.seed = seed;
    options.homes = homes;
    const std::string image(reinterpret_cast<const char*>(data), n);
    const timeline_run_result run = timeline_run(image, options);
    nlohmann::ordered_json j;
    j["output"] = run.output;
    j["end"] = end_name(run.end);
    j["trace_lines"] = run.events.size();
    j["svg"] = timeline_svg(run, SCRIPT_NAME);
    // The explanation's lines are layoutrun's from its trace's first line on.
    nlohmann::ordered_json draws = nlohmann::ordered_json::array();
    const size_t trace_start = run.output.find("*** EXECUTION TRACE");
    if (trace_start != std::string::npos) {
      const auto before = static_cast<uint64_t>(std::count(
          run.output.begin(), run.output.begin() + static_cast<std::ptrdiff_t>(trace_start), '\n'));
      const auto output_lines =
          static_cast<uint64_t>(std::count(run.output.begin(), run.output.end(), '\n'));
      explain_options explain;
      explain.seed = seed;
      explain.homes = homes;
      explain.max_steps = options.max_steps;
      explain.max_trace_lines = run.events.size();
      std::vector<explain_note> notes;
      explain_notes(image, explain, notes);
      for (const explain_note& note : notes) {
        if (before + note.after_lines > output_lines) break;
        draws.push_back(
            {{"after_line", before + note.after_lines}, {"line", note.line}, {"text", note.text}});
      }
    }
    j["draws"] = draws;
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
