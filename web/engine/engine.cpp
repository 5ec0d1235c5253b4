// The page's engine: the checker, a seed's run with its picture and events,
// the sweep of every seed, the layout file's reader and the language the
// editor colours, for JavaScript. Each entry returns a JSON text, valid until
// the next call; those about a script take its bytes, and those a layout
// drives its layout file's bytes too (none: no layout, as layoutrun runs). The
// work is layoutcheck's own (check_script, check_layout, timeline_run,
// sweep_run and their reports, layout_file_parse) and the engine's tables.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "report/cfg-dot.h"
#include "check/check-layout.h"
#include "check/check-report.h"
#include "check/check.h"
#include "layout/layout-file.h"
#include "session/layout-parts.h"
#include "session/script-parts.h"
#include "report/explain.h"
#include "report/plan-svg.h"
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
// The name the layout file's reader gives the page's layout (its errors go to
// the layout's editor by line and column, never by this name).
constexpr const char* LAYOUT_NAME = "layout.toml";

// The layout the page gives with a script, read once per request: none when
// its text is empty; its errors when it has any (the script is then checked
// and run as without a layout, and the page shows the errors in the layout's
// editor); else the model a run drives, the names of its parts and the
// drawing of its plan (the same for the same layout, so the places a run
// gives are on the picture engine_plan gave).
struct page_layout {
  bool given = false;
  layout_file_result file;
  std::unique_ptr<layout_model> model;  // given and without errors
  layout_parts parts;
  std::unique_ptr<plan_drawing> plan;

  page_layout(const uint8_t* data, size_t n) : given(n > 0) {
    if (!given) return;
    file = layout_file_parse(std::string_view(reinterpret_cast<const char*>(data), n), LAYOUT_NAME);
    if (!file.ok()) return;
    parts = layout_parts(file.desc);
    model = std::make_unique<layout_model>(file.desc);
    plan = std::make_unique<plan_drawing>(file.desc);
  }
  // A piece's name by its index in the plan.
  std::string piece_name(int32_t piece) const {
    const auto& pieces = file.desc.pieces;
    return piece >= 0 && static_cast<size_t>(piece) < pieces.size() ? pieces[static_cast<size_t>(piece)].name : "";
  }
};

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

// The layout's errors as the editor marks them: [{"line", "column",
// "message"}], lines and columns from 1 as the file shows them.
nlohmann::ordered_json layout_errors_json(const page_layout& layout) {
  nlohmann::ordered_json errors = nlohmann::ordered_json::array();
  for (const layout_file_error& e : layout.file.errors) {
    errors.push_back({{"line", e.line}, {"column", e.column}, {"message", e.message}});
  }
  return errors;
}

// Every number of a statement that names a part of the layout, by the
// statement table's parameter letters: [{"line", "column" (from 1), "length",
// "kind": "sensor", ..., "number", "name": the layout's, or "" where it
// declares none, "label": as the reports show it}]. For the editor's hover and
// the trace's names; a script the reader stops at has no parts past there.
nlohmann::ordered_json script_parts_json(const std::string& image, const layout_parts& parts) {
  nlohmann::ordered_json found = nlohmann::ordered_json::array();
  const std::vector<uint32_t> starts = session_line_starts(image);
  text_reader reader(image);
  for (uint32_t line = 1; line < starts.size(); ++line) {
    const uint32_t start = starts[line];
    if (start >= image.size()) break;
    const script_line_start kind = script_line_start_of(static_cast<uint8_t>(image[start]));
    if (kind == script_line_start::end) break;
    if (kind != script_line_start::statement) continue;
    size_t end = line + 1 < starts.size() ? std::min<size_t>(starts[line + 1], image.size()) : image.size();
    while (end > start && (image[end - 1] == '\n' || image[end - 1] == '\r')) --end;
    const line_parts st = reader.line_at(start, end);
    if (st.shape == nullptr) continue;
    for (int i = 0; i < st.count && st.shape->params[i] != '\0'; ++i) {
      layout_part_kind part;
      if (!layout_part_of_param(st.shape->params[i], part) || st.params[i].digits == 0) continue;
      const int number = st.params[i].value;
      found.push_back({{"line", line},
                       {"column", column_of(st.params[i].pos, start)},
                       {"length", st.params[i].digits},
                       {"kind", layout_part_word(part)},
                       {"number", number},
                       {"name", parts.name(part, number)},
                       {"label", parts.label(part, number)}});
    }
  }
  return found;
}

const char* layout_event_name(layout_event_kind kind) {
  switch (kind) {
    case layout_event_kind::run_started:
      return "run_started";
    case layout_event_kind::sensor_passed:
      return "sensor_passed";
    case layout_event_kind::braking_started:
      return "braking_started";
    case layout_event_kind::stopped:
      return "stopped";
    case layout_event_kind::passed_target:
      return "passed_target";
    case layout_event_kind::buffer_stop:
      return "buffer_stop";
    case layout_event_kind::short_at_gap:
      return "short_at_gap";
    case layout_event_kind::against_turnout:
      return "against_turnout";
    case layout_event_kind::never_arrives:
      return "never_arrives";
    case layout_event_kind::no_speed:
      return "no_speed";
    case layout_event_kind::section_reversed:
      return "section_reversed";
    case layout_event_kind::turnout_thrown:
      return "turnout_thrown";
    case layout_event_kind::halted:
      return "halted";
    case layout_event_kind::brake_missed:
      return "brake_missed";
    case layout_event_kind::turnout_under_train:
      return "turnout_under_train";
  }
  return "";
}

// A place of the train on the plan: {"piece": its index, "piece_name",
// "at_um": micrometres from the piece's start, "time_ms": the model's clock,
// "x", "y": where it is on the plan's picture, "dx", "dy": which way the
// track runs there towards the piece's end}.
nlohmann::ordered_json place_json(const page_layout& layout, int32_t piece, int64_t at_um, int64_t time_ms) {
  nlohmann::ordered_json j{{"piece", piece}, {"piece_name", layout.piece_name(piece)}, {"at_um", at_um}, {"time_ms", time_ms}};
  const plan_point at = layout.plan->point(piece, at_um);
  if (at.found) {
    j["x"] = at.x;
    j["y"] = at.y;
    j["dx"] = at.dx;
    j["dy"] = at.dy;
  }
  return j;
}

// The model's events of one run as they come, with the trace lines written
// before each (so the page knows which step of the trace it follows).
struct model_record {
  const page_layout& layout;
  nlohmann::ordered_json events = nlohmann::ordered_json::array();
};

void collect_model_event(void* context, const layout_event& e) {
  auto& record = *static_cast<model_record*>(context);
  nlohmann::ordered_json j = place_json(record.layout, e.piece, e.at_um, e.time_ms);
  j["kind"] = layout_event_name(e.kind);
  j["fault"] = layout_event_is_fault(e.kind);
  j["after_trace_line"] = exec_stub_trace_count();
  layout_part_kind part;
  if (layout_event_part(e.kind, part)) {
    j["id"] = e.id;
    j["label"] = std::string(layout_part_word(part)) + " " + record.layout.parts.label(part, e.id);
  }
  record.events.push_back(std::move(j));
}

// The model attached to this thread's runs for one request, and taken off
// after it, whatever happens: the page's next request runs as it asks.
struct model_attachment {
  model_attachment(const layout_model* model, model_record* record) {
    layout_model_attach(model);
    if (record != nullptr) layout_model_observe(&collect_model_event, record);
  }
  ~model_attachment() {
    layout_model_observe(nullptr, nullptr);
    layout_model_attach(nullptr);
  }
  model_attachment(const model_attachment&) = delete;
  model_attachment& operator=(const model_attachment&) = delete;
};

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
// "text": layoutcheck's text report}. With a layout without errors, a script
// the controller would load is compared with it as layoutcheck --layout does
// (what it names that the layout lacks are errors, before its warnings), and
// "parts" gives every number that names a part (script_parts_json); with a
// layout with errors, "layout_errors" counts them and the script is checked
// alone.
ENGINE_EXPORT const char* engine_check(const uint8_t* data, size_t n, const uint8_t* layout_data, size_t layout_n) {
  return guarded([&] {
    const page_layout layout(layout_data, layout_n);
    check_result result = check_script(data, n);
    const std::string image(reinterpret_cast<const char*>(data), n);
    if (layout.model && result.errors == 0) {
      std::vector<check_diag> missing = check_layout(image, layout.file.desc);
      result.errors += missing.size();
      result.diags.insert(result.diags.begin(), std::make_move_iterator(missing.begin()),
                          std::make_move_iterator(missing.end()));
    }
    nlohmann::ordered_json j = check_report_json(SCRIPT_NAME, result, false);
    j["text"] = check_report_text(SCRIPT_NAME, result, false);
    if (layout.given) j["layout_errors"] = layout.file.errors.size();
    if (layout.model) j["parts"] = script_parts_json(image, layout.parts);
    return j;
  });
}

// The layout file read: {"errors": layout_errors_json's, "name": the
// layout's, "parts": {"sensors": [{"name", "number"}], ...} by kind, "pieces":
// their names in the plan's order}; only "errors" while it has errors.
ENGINE_EXPORT const char* engine_layout(const uint8_t* data, size_t n) {
  return guarded([&] {
    const page_layout layout(data, n);
    nlohmann::ordered_json j;
    j["errors"] = layout_errors_json(layout);
    if (!layout.model) return j;
    j["name"] = layout.file.desc.name;
    nlohmann::ordered_json kinds = nlohmann::ordered_json::object();
    for (int k = 0; k < LAYOUT_PART_KINDS; ++k) {
      const auto kind = static_cast<layout_part_kind>(k);
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      for (const layout_part& p : layout.parts.of(kind)) list.push_back({{"name", p.name}, {"number", p.number}});
      kinds[layout_part_plural(kind)] = list;
    }
    j["parts"] = kinds;
    nlohmann::ordered_json pieces = nlohmann::ordered_json::array();
    for (const layout_piece& p : layout.file.desc.pieces) pieces.push_back(p.name);
    j["pieces"] = pieces;
    return j;
  });
}

// The layout's plan as a picture, with the train at power-on: {"svg",
// "width", "height"}, or {"errors"} (layout_errors_json) for a layout with
// errors.
ENGINE_EXPORT const char* engine_plan(const uint8_t* data, size_t n) {
  return guarded([&] {
    const page_layout layout(data, n);
    nlohmann::ordered_json j;
    if (!layout.plan) {
      j["errors"] = layout_errors_json(layout);
      return j;
    }
    j["svg"] = layout.plan->svg();
    j["width"] = layout.plan->width();
    j["height"] = layout.plan->height();
    return j;
  });
}

// One seed's run, as data: {"lines": layoutrun's output line by line,
// "events": every trace line's event, "draws": every draw and what it decided,
// "end", "trace_lines", "svg": the picture}. See run_events and run_draws.
// With a layout without errors the train drives the run (its model attached
// for the run and taken off after it): each event gets "train", the train's
// place as its trace line was written (place_json), and "parts", the labels of
// the parts its script line names; "layout_events" lists what the train did
// (place_json with "kind", "fault", "after_trace_line": the trace lines
// written before it, and for an event about a part "id" and "label").
ENGINE_EXPORT const char* engine_run(const uint8_t* data, size_t n, uint32_t seed, int32_t homes,
                                     const uint8_t* layout_data, size_t layout_n) {
  return guarded([&] {
    const page_layout layout(layout_data, layout_n);
    timeline_options options;
    options.seed = seed;
    options.homes = homes;
    const std::string image(reinterpret_cast<const char*>(data), n);
    model_record record{layout};
    timeline_run_result run;
    {
      const model_attachment attached(layout.model.get(), layout.model ? &record : nullptr);
      run = timeline_run(image, options);
    }
    nlohmann::ordered_json j;
    j["lines"] = run_lines(run);
    j["events"] = run_events(run);
    if (layout.model) {
      const nlohmann::ordered_json parts = script_parts_json(image, layout.parts);
      for (size_t i = 0; i < run.events.size() && i < run.event_places.size(); ++i) {
        const layout_train_place& at = run.event_places[i];
        j["events"][i]["train"] = place_json(layout, at.piece, at.at_um, run.event_times_ms[i]);
        nlohmann::ordered_json labels = nlohmann::ordered_json::array();
        for (const auto& part : parts) {
          if (part["line"] == run.events[i].script_line) labels.push_back(part["kind"].get<std::string>() + " " + part["label"].get<std::string>());
        }
        j["events"][i]["parts"] = labels;
      }
      j["layout_events"] = record.events;
    }
    {
      // The draws of the same run: the train decides its track sensors there too.
      const model_attachment attached(layout.model.get(), nullptr);
      j["draws"] = run_draws(image, run);
    }
    j["end"] = end_name(run.end);
    j["trace_lines"] = run.events.size();
    j["svg"] = timeline_svg(run, SCRIPT_NAME);
    if (layout.given) j["layout_errors"] = layout.file.errors.size();
    return j;
  });
}

// Every seed's run, for a script without errors, with the train on the layout
// when one without errors is given: {"sweep": the JSON report's
// sweep, "diagnostics": its findings as the checker's diagnostics (a loop that
// never comes home with "end_line", its last line), "text": the report's
// summary and details, "dot": the control-flow graph}.
ENGINE_EXPORT const char* engine_sweep(const uint8_t* data, size_t n, int32_t homes,
                                       const uint8_t* layout_data, size_t layout_n) {
  return guarded([&] {
    const page_layout layout(layout_data, layout_n);
    const std::string image(reinterpret_cast<const char*>(data), n);
    // What the reports say of the layout, read before the sweep takes the engine.
    std::unique_ptr<report_layout> words;
    if (layout.model) words = std::make_unique<report_layout>(report_layout_read(LAYOUT_NAME, layout.file.desc, image));
    sweep_options options;
    options.homes = homes;
    options.jobs = 1;
    // Every seed's train on the layout: the sweep attaches the model to its
    // worker and takes it off after.
    options.layout = layout.model.get();
    const sweep_result r = sweep_run(data, n, options);
    check_result found;
    found.diags = sweep_report_diagnostics(SCRIPT_NAME, image, r, options.max_steps, words.get());
    for (check_diag& d : found.diags) {
      ++(d.error ? found.errors : found.warnings);
      // The page replays a seed with its button, not with a command line.
      d.notes.erase(std::remove_if(d.notes.begin(), d.notes.end(), [](const check_note& note) { return note.replay; }),
                    d.notes.end());
    }
    nlohmann::ordered_json j;
    j["sweep"] = sweep_report_json(SCRIPT_NAME, r, options.max_steps, words.get());
    // The findings go to the editor as diagnostics, so the text is the
    // summary (with the memory the script fills) and the details.
    j["diagnostics"] = check_report_json(SCRIPT_NAME, found, false)["diagnostics"];
    const check_result checked = check_script(data, n);
    j["text"] = sweep_report_summary("", r, checked.memory_used, checked.memory_size, words.get()) +
                sweep_report_details("", image, r, words.get());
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
