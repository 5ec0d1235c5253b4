// A picture of one seed's run, as SVG.
#include "report/timeline.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "session/session.h"
#include "report/xml-text.h"

namespace {

// The run's output as it comes, with its lines counted, so each event knows
// the line its trace line stands on.
struct run_record {
  timeline_run_result& run;
  uint64_t line_ends = 0;
  bool line_open = false;  // the output's last line has no end yet

  // The lines of the output so far, the one begun included.
  uint64_t lines() {
    emu_out_flush();
    return line_ends + (line_open ? 1 : 0);
  }
};

void collect_text(void* context, const char* data, size_t n) {
  auto& record = *static_cast<run_record*>(context);
  if (n == 0) return;
  record.run.output.append(data, n);
  record.line_ends += static_cast<uint64_t>(std::count(data, data + n, '\n'));
  record.line_open = data[n - 1] != '\n';
}

// The stubs hand an event over once its trace line has begun (its number and
// script line written) and before any later line: the last line written is
// the event's own.
void collect_event(void* context, const exec_event& event) {
  auto& record = *static_cast<run_record*>(context);
  record.run.events.push_back(event);
  record.run.event_output_lines.push_back(record.lines());
  if (layout_model_attached() != nullptr) {
    record.run.event_places.push_back(layout_model_train());
    record.run.event_times_ms.push_back(layout_model_clock_ms());
  }
}

// The last line of the run's output: the fatal line once a reporter stopped it.
std::string last_line(const std::string& text) {
  std::string_view v(text);
  while (!v.empty() && v.back() == '\n') v.remove_suffix(1);
  const size_t start = v.rfind('\n');
  return std::string(start == std::string_view::npos ? v : v.substr(start + 1));
}

// A file name's bytes cannot be trusted to be UTF-8: shown as '?' where not
// printable ASCII.
std::string xml(std::string_view text) { return xml_text(text, xml_bytes::printable); }

std::string num(uint64_t v) { return std::to_string(v); }

// Tenths of a second as seconds with one decimal.
std::string seconds(uint8_t tenths) { return num(tenths / 10) + "." + num(tenths % 10) + " s"; }

// What a trace line did, in words, for its tooltip.
std::string describe(const exec_event& e) {
  const uint8_t* v = e.value;
  switch (e.kind) {
    case exec_event_kind::motor_off:
      return "motor off";
    case exec_event_kind::motor_on:
      return "motor on";
    case exec_event_kind::track_dir:
      return "track " + num(e.id) + (v[0] ? " reverse" : " normal");
    case exec_event_kind::run_until:
      return "run at speed step " + num(v[0]) + " until sensor " + num(v[3]) +
             " (brake at sensor " + num(v[2]) + ", deceleration " + num(v[1]) + ")";
    case exec_event_kind::run_to:
      return "run at speed step " + num(v[0]) + " until sensor " + num(v[1]) + " is passed";
    case exec_event_kind::stay:
      return "stay, time " + num(v[0]);
    case exec_event_kind::stay_abs:
      return "stay " + seconds(v[0]);
    case exec_event_kind::turnout:
      return "turnout " + num(e.id) + (v[0] ? " reverse" : " normal");
    case exec_event_kind::accessory_off:
      return "accessory " + num(e.id) + " off";
    case exec_event_kind::accessory_on:
      return "accessory " + num(e.id) + " on";
  }
  return "";
}

// Lanes top to bottom: the motor, the tracks, the turnouts and accessories by
// id, the stays.
enum class lane_kind : uint8_t { motor, track, turnout, accessory, stay };
struct lane_key {
  lane_kind kind;
  uint8_t id;
  auto operator<=>(const lane_key&) const = default;
};

lane_key lane_of(const exec_event& e) {
  switch (e.kind) {
    case exec_event_kind::motor_off:
    case exec_event_kind::motor_on:
    case exec_event_kind::run_until:
    case exec_event_kind::run_to:
      return {lane_kind::motor, 0};
    case exec_event_kind::track_dir:
      return {lane_kind::track, e.id};
    case exec_event_kind::turnout:
      return {lane_kind::turnout, e.id};
    case exec_event_kind::accessory_off:
    case exec_event_kind::accessory_on:
      return {lane_kind::accessory, e.id};
    case exec_event_kind::stay:
    case exec_event_kind::stay_abs:
      return {lane_kind::stay, 0};
  }
  return {lane_kind::stay, 0};
}

std::string lane_name(const lane_key& k) {
  switch (k.kind) {
    case lane_kind::motor:
      return "motor";
    case lane_kind::track:
      return "track " + num(k.id);
    case lane_kind::turnout:
      return "turnout " + num(k.id);
    case lane_kind::accessory:
      return "accessory " + num(k.id);
    case lane_kind::stay:
      return "stays";
  }
  return "";
}

// The mark's short label and its class (the colour).
void mark_of(const exec_event& e, std::string& label, std::string& css) {
  const uint8_t* v = e.value;
  switch (e.kind) {
    case exec_event_kind::motor_off:
      label = "off";
      css = "off";
      return;
    case exec_event_kind::motor_on:
      label = "on";
      css = "on";
      return;
    case exec_event_kind::run_until:
      label = num(v[0]);
      css = "run";
      return;
    case exec_event_kind::run_to:
      label = num(v[0]);
      css = "run";
      return;
    case exec_event_kind::track_dir:
    case exec_event_kind::turnout:
      label = v[0] ? "R" : "N";
      css = v[0] ? "rev" : "nor";
      return;
    case exec_event_kind::accessory_off:
      label = "off";
      css = "off";
      return;
    case exec_event_kind::accessory_on:
      label = "on";
      css = "on";
      return;
    case exec_event_kind::stay:
      label = num(v[0]);
      css = "stay";
      return;
    case exec_event_kind::stay_abs:
      label = seconds(v[0]);
      css = "stay";
      return;
  }
}

// The state a lane keeps after a mark until its next one ("" for none).
std::string state_after(const exec_event& e) {
  switch (e.kind) {
    case exec_event_kind::motor_on:
    case exec_event_kind::accessory_on:
    case exec_event_kind::run_until:
    case exec_event_kind::run_to:
      return "on";
    case exec_event_kind::track_dir:
    case exec_event_kind::turnout:
      return e.value[0] ? "rev" : "nor";
    default:
      return "";
  }
}

std::string end_text(const timeline_run_result& run) {
  const uint64_t lines = run.events.size();
  switch (run.end) {
    case timeline_end::home:
      return "came home " + num(static_cast<uint64_t>(run.options.homes)) + " times in " +
             num(lines) + " trace lines";
    case timeline_end::fatal:
      return "stopped: " + run.fatal;
    case timeline_end::line_budget:
      return "the first " + num(lines) + " trace lines (the run goes on)";
    case timeline_end::step_budget:
      return "no home visit for " + num(run.options.max_steps) + " steps after " + num(lines) +
             " trace lines: the run never comes home";
  }
  return "";
}

}  // namespace

timeline_run_result timeline_run(const std::string& image, const timeline_options& options) {
  timeline_run_result run;
  run.options = options;
  std::string& output = run.output;
  run_record record{run};
  struct engine_guard {
    ~engine_guard() {
      exec_stub_observe(nullptr, nullptr);
      emu_out_to_stdout();
    }
  } guard;
  try {
    emu_run_reset();
    emu_out_to_callback(&collect_text, &record);
    emu_run_seed(options.seed);
    emu_run_load_memory(reinterpret_cast<const uint8_t*>(image.data()), image.size());
    emu_run_check();
    run.trace_start = record.lines();
    emu_run_trace_banner();
    exec_stub_observe(&collect_event, &record);
    emu_run_start();
    uint64_t steps = 0, steps_since_home = 0;
    // The loop of layoutrun's run, ended by its own rule.
    emu_run_end run_end(options.homes);
    while (run_end.goes_on()) {
      run_end.before_step(emu_run_pattern_state());
      if (emu_run_pattern_state() == FSM_HOME) {
        steps_since_home = 0;
        run.home_after.push_back(run.events.size());
      }
      emu_run_step();
      ++steps;
      if (run.events.size() > options.max_lines) {
        run.events.resize(options.max_lines);
        run.event_output_lines.resize(options.max_lines);
        if (!run.event_places.empty()) {
          run.event_places.resize(options.max_lines);
          run.event_times_ms.resize(options.max_lines);
        }
        run.end = timeline_end::line_budget;
        break;
      }
      if (++steps_since_home > options.max_steps) {
        run.end = timeline_end::step_budget;
        break;
      }
    }
    emu_out_flush();
  } catch (const emu_stop&) {
    emu_out_flush();
    run.end = timeline_end::fatal;
    run.fatal = last_line(output);
  }
  return run;
}

std::string timeline_svg(const timeline_run_result& run, const std::string& title) {
  constexpr int LEFT = 96, COL = 30, TOP = 44, LANE = 26, MARK = 20, RIGHT = 40, BOTTOM = 30;
  std::map<lane_key, int> lanes;
  for (const exec_event& e : run.events) lanes.emplace(lane_of(e), 0);
  lanes.emplace(lane_key{lane_kind::motor, 0}, 0);
  lanes.emplace(lane_key{lane_kind::stay, 0}, 0);
  int row = 0;
  for (auto& [key, index] : lanes) index = row++;

  const size_t columns = std::max<size_t>(run.events.size(), 1);
  const int width = LEFT + static_cast<int>(columns) * COL + RIGHT;
  const int height = TOP + row * LANE + BOTTOM;
  auto x_of = [&](uint64_t index) { return LEFT + static_cast<int>(index) * COL; };
  auto y_of = [&](int lane) { return TOP + lane * LANE; };

  std::string s;
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"timeline\" width=\"" + num(width) +
       "\" height=\"" + num(height) + "\" viewBox=\"0 0 " + num(width) + " " + num(height) +
       "\" font-family=\"sans-serif\" font-size=\"11\">\n";
  s += "<style>\n"
       ".mark rect{stroke:#555;stroke-width:1}\n"
       ".mark:hover rect,.mark.hl rect{stroke:#000;stroke-width:2.5}\n"
       ".on{fill:#9be39b}.off{fill:#e0e0e0}.run{fill:#4caf50}.nor{fill:#8fb8f0}.rev{fill:#f2b46b}"
       ".stay{fill:#d8c4f0}\n"
       ".bar.on,.bar.run{fill:#d9f5d9}.bar.nor{fill:#dbe8fa}.bar.rev{fill:#fbe6cc}\n"
       ".home{stroke:#c00;stroke-dasharray:4 3}\n"
       "text{fill:#222}.label{font-weight:bold}.small{font-size:9px}\n"
       "</style>\n";
  s += "<title>" + xml(title) + ": seed " + num(run.options.seed) + "</title>\n";
  s += "<text x=\"4\" y=\"14\" class=\"label\">" + xml(title) + " - seed " + num(run.options.seed) +
       ", homes " + num(static_cast<uint64_t>(run.options.homes)) + ": " + xml(end_text(run)) +
       "</text>\n";

  // Lane names and guide lines.
  for (const auto& [key, lane] : lanes) {
    const int y = y_of(lane);
    s += "<text x=\"4\" y=\"" + num(y + LANE / 2 + 4) + "\">" + lane_name(key) + "</text>\n";
    s += "<line x1=\"" + num(LEFT) + "\" y1=\"" + num(y + LANE - 1) + "\" x2=\"" +
         num(width - RIGHT) + "\" y2=\"" + num(y + LANE - 1) + "\" stroke=\"#eee\"/>\n";
  }
  // Trace line numbers: every one while they fit, else every fifth.
  for (size_t i = 0; i < run.events.size(); ++i) {
    const uint64_t t = run.events[i].trace_line;
    if (run.events.size() > 40 && t % 5 != 0) continue;
    s += "<text x=\"" + num(x_of(i) + COL / 2) + "\" y=\"" + num(TOP - 6) +
         "\" text-anchor=\"middle\" class=\"small\">" + num(t) + "</text>\n";
  }

  // The state a lane keeps between its marks.
  std::map<lane_key, std::pair<size_t, std::string>> open;
  auto close_bar = [&](const lane_key& key, size_t until) {
    auto it = open.find(key);
    if (it == open.end()) return;
    const auto& [from, css] = it->second;
    if (!css.empty() && until > from + 1) {
      s += "<rect class=\"bar " + css + "\" x=\"" + num(x_of(from + 1)) + "\" y=\"" +
           num(y_of(lanes[key]) + (LANE - MARK) / 2 + 4) + "\" width=\"" +
           num(static_cast<uint64_t>(until - from - 1) * COL) + "\" height=\"" + num(MARK - 8) +
           "\"/>\n";
    }
    open.erase(it);
  };
  for (size_t i = 0; i < run.events.size(); ++i) {
    const lane_key key = lane_of(run.events[i]);
    close_bar(key, i);
    open[key] = {i, state_after(run.events[i])};
  }
  const auto still_open = open;
  for (const auto& [key, value] : still_open) close_bar(key, run.events.size());

  // Home visits: a line before the step that starts at the home position.
  for (const uint64_t after : run.home_after) {
    const int x = x_of(after);
    s += "<line class=\"home\" data-after=\"" + num(after) + "\" x1=\"" + num(x) + "\" y1=\"" +
         num(TOP - 4) + "\" x2=\"" + num(x) + "\" y2=\"" + num(height - BOTTOM + 4) +
         "\"><title>HOME POSITION</title></line>\n";
    s += "<text x=\"" + num(x + 2) + "\" y=\"" + num(height - BOTTOM + 16) +
         "\" class=\"small\" fill=\"#c00\">home</text>\n";
  }

  // One mark per trace line.
  for (size_t i = 0; i < run.events.size(); ++i) {
    const exec_event& e = run.events[i];
    std::string label, css;
    mark_of(e, label, css);
    const int x = x_of(i) + 2, y = y_of(lanes[lane_of(e)]) + (LANE - MARK) / 2;
    const int w = COL - 4;
    s += "<g class=\"mark\" data-trace=\"" + num(e.trace_line) + "\" data-line=\"" +
         num(e.script_line) + "\" data-lane=\"" + lane_name(lane_of(e)) + "\"><title>" +
         num(e.trace_line) + " (LINE " + num(e.script_line) + ") " + describe(e) + "</title>";
    s += "<rect class=\"" + css + "\" x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) +
         "\" height=\"" + num(MARK) + "\" rx=\"3\"/>";
    s += "<text x=\"" + num(x + w / 2) + "\" y=\"" + num(y + MARK / 2 + 4) +
         "\" text-anchor=\"middle\"" + (label.size() > 3 ? " class=\"small\"" : "") + ">" + label +
         "</text></g>\n";
  }
  s += "</svg>\n";
  return s;
}
