// A picture of one seed's run, as SVG.
#include "report/timeline.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "session/layout-parts.h"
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

// Where the train is now, noted when its piece differs from the last one noted.
void note_train(timeline_run_result& run, int64_t ms, int32_t piece) {
  if (run.train.empty() || run.train.back().piece != piece) run.train.push_back({ms, piece});
}

// The model's events mark each piece the train enters at a sensor, and its faults.
void collect_layout_event(void* context, const layout_event& event) {
  auto& run = *static_cast<timeline_run_result*>(context);
  note_train(run, event.time_ms, event.piece);
  if (layout_event_is_fault(event.kind)) run.faults.push_back(event);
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
    if (record.run.options.layout != nullptr)
      note_train(record.run, record.run.event_times_ms.back(), record.run.event_places.back().piece);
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

// Lanes top to bottom: the train (on a layout), the motor, the tracks, the
// turnouts and accessories by id, the stays.
enum class lane_kind : uint8_t { train, motor, track, turnout, accessory, stay };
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

// A lane's name, its part named as the layout does (a number without one).
std::string lane_name(const lane_key& k, const layout_parts* parts) {
  auto part = [&](layout_part_kind kind) {
    return parts != nullptr ? xml(parts->label(kind, k.id)) : num(k.id);
  };
  switch (k.kind) {
    case lane_kind::train:
      return "train";
    case lane_kind::motor:
      return "motor";
    case lane_kind::track:
      return "track " + part(layout_part_kind::track);
    case lane_kind::turnout:
      return "turnout " + part(layout_part_kind::turnout);
    case lane_kind::accessory:
      return "accessory " + part(layout_part_kind::accessory);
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

// A fault's kind in a few words, for its mark on the train's lane.
std::string fault_word(layout_event_kind kind) {
  switch (kind) {
    case layout_event_kind::buffer_stop:
      return "buffer stop";
    case layout_event_kind::short_at_gap:
      return "short at gap";
    case layout_event_kind::against_turnout:
      return "against turnout";
    case layout_event_kind::never_arrives:
      return "never arrives";
    case layout_event_kind::no_speed:
      return "no speed";
    case layout_event_kind::section_reversed:
      return "section reversed";
    case layout_event_kind::brake_missed:
      return "brake missed";
    case layout_event_kind::turnout_under_train:
      return "turnout under train";
    default:
      return "fault";
  }
}

// "12 s", "90 s": a tick of the time axis.
std::string tick_text(int64_t seconds_v) { return std::to_string(seconds_v) + " s"; }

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
    bool layout;
    ~engine_guard() {
      exec_stub_observe(nullptr, nullptr);
      emu_out_to_stdout();
      if (layout) {
        layout_model_observe(nullptr, nullptr);
        layout_model_attach(nullptr);
      }
    }
  } guard{options.layout != nullptr};
  // A caller that attached a model itself keeps it; one given here lasts the run.
  if (options.layout != nullptr) {
    layout_model_attach(options.layout);
    layout_model_observe(&collect_layout_event, &run);
  }
  try {
    emu_run_reset();
    if (options.layout != nullptr) {
      run.train.clear();
      note_train(run, 0, layout_model_train().piece);
    }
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
      if (options.layout != nullptr) note_train(run, layout_model_clock_ms(), layout_model_train().piece);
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
  if (options.layout != nullptr) run.end_ms = layout_model_clock_ms();
  return run;
}

std::string timeline_svg(const timeline_run_result& run, const std::string& title,
                         const layout_parts* parts) {
  constexpr int COL = 30, TOP = 44, LANE = 26, MARK = 20, RIGHT = 40, BOTTOM = 30;
  // On a layout the picture runs on the model's clock; else one column per trace line.
  const bool timed = run.options.layout != nullptr && run.event_times_ms.size() == run.events.size();
  std::map<lane_key, int> lanes;
  for (const exec_event& e : run.events) lanes.emplace(lane_of(e), 0);
  lanes.emplace(lane_key{lane_kind::motor, 0}, 0);
  lanes.emplace(lane_key{lane_kind::stay, 0}, 0);
  if (timed) lanes.emplace(lane_key{lane_kind::train, 0}, 0);
  int row = 0;
  for (auto& [key, index] : lanes) index = row++;
  int left = 96;
  if (timed) {
    for (const auto& [key, index] : lanes)
      left = std::max(left, 8 + 6 * static_cast<int>(lane_name(key, parts).size()));
  }
  const int LEFT = left;

  // Ten pixels a second, squeezed for a long run.
  int64_t span_ms = 1000;
  if (timed) {
    span_ms = std::max(span_ms, run.end_ms);
    for (const int64_t t : run.event_times_ms) span_ms = std::max(span_ms, t);
  }
  const int64_t plot = std::min<int64_t>(span_ms / 100, 8000);
  auto px = [&](int64_t ms) { return static_cast<int>(ms * plot / span_ms); };

  const size_t columns = std::max<size_t>(run.events.size(), 1);
  const int width = timed ? LEFT + static_cast<int>(plot) + COL + RIGHT
                          : LEFT + static_cast<int>(columns) * COL + RIGHT;
  const int height = TOP + row * LANE + BOTTOM;
  // Where a trace line's mark starts; the run's end for one past the last.
  auto x_of = [&](uint64_t index) {
    if (!timed) return LEFT + static_cast<int>(index) * COL;
    return LEFT + px(index < run.event_times_ms.size() ? run.event_times_ms[index] : span_ms);
  };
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
    s += "<text x=\"4\" y=\"" + num(y + LANE / 2 + 4) + "\">" + lane_name(key, parts) + "</text>\n";
    s += "<line x1=\"" + num(LEFT) + "\" y1=\"" + num(y + LANE - 1) + "\" x2=\"" +
         num(width - RIGHT) + "\" y2=\"" + num(y + LANE - 1) + "\" stroke=\"#eee\"/>\n";
  }
  // The time axis: a tick every 1, 2, 5, 10, ... seconds, at least 60 pixels apart.
  if (timed) {
    static constexpr int64_t steps_s[] = {1, 2, 5, 10, 20, 30, 60, 120, 300, 600, 1200, 1800, 3600};
    int64_t step = steps_s[std::size(steps_s) - 1];
    for (const int64_t candidate : steps_s) {
      if (px(candidate * 1000) >= 60) {
        step = candidate;
        break;
      }
    }
    for (int64_t t = 0; t * 1000 <= span_ms; t += step) {
      const int x = LEFT + px(t * 1000);
      s += "<text x=\"" + num(static_cast<uint64_t>(x)) + "\" y=\"" + num(TOP - 6) +
           "\" text-anchor=\"middle\" class=\"small tick\">" + tick_text(t) + "</text>\n";
      s += "<line x1=\"" + num(static_cast<uint64_t>(x)) + "\" y1=\"" + num(TOP - 2) + "\" x2=\"" +
           num(static_cast<uint64_t>(x)) + "\" y2=\"" + num(height - BOTTOM) + "\" stroke=\"#f4f4f4\"/>\n";
    }
  }
  // Trace line numbers: every one while they fit, else every fifth.
  for (size_t i = 0; i < run.events.size() && !timed; ++i) {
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
    // From the end of the lane's mark to the start of its next (or the run's end).
    const int bar_x = x_of(from) + COL, bar_w = x_of(until) - bar_x;
    if (!css.empty() && bar_w > 0) {
      s += "<rect class=\"bar " + css + "\" x=\"" + num(static_cast<uint64_t>(bar_x)) + "\" y=\"" +
           num(y_of(lanes[key]) + (LANE - MARK) / 2 + 4) + "\" width=\"" +
           num(static_cast<uint64_t>(bar_w)) + "\" height=\"" + num(MARK - 8) + "\"/>\n";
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

  // The train's lane: the piece it is on over time, and the faults where they happen.
  if (timed) {
    const layout_desc& desc = run.options.layout->desc();
    const int y = y_of(lanes[lane_key{lane_kind::train, 0}]);
    for (size_t i = 0; i < run.train.size(); ++i) {
      const int32_t piece = run.train[i].piece;
      const std::string name =
          piece >= 0 && static_cast<size_t>(piece) < desc.pieces.size()
              ? xml(desc.pieces[static_cast<size_t>(piece)].name)
              : num(static_cast<uint64_t>(piece));
      const int x = LEFT + px(run.train[i].from_ms);
      const int until = LEFT + px(i + 1 < run.train.size() ? run.train[i + 1].from_ms : span_ms);
      const int w = std::max(until - x, 1);
      s += "<g class=\"piece\" data-piece=\"" + name + "\"><title>" + name + "</title>";
      s += "<rect x=\"" + num(static_cast<uint64_t>(x)) + "\" y=\"" + num(y + (LANE - MARK) / 2) +
           "\" width=\"" + num(static_cast<uint64_t>(w)) + "\" height=\"" + num(MARK) +
           "\" fill=\"" + (i % 2 == 0 ? "#eef3e2" : "#e2ecf3") + "\" stroke=\"#bbb\"/>";
      // The name where it fits, else only in the tooltip.
      if (static_cast<int>(name.size()) * 6 + 4 <= w) {
        s += "<text x=\"" + num(static_cast<uint64_t>(x + 2)) + "\" y=\"" + num(y + LANE / 2 + 4) +
             "\" class=\"small\">" + name + "</text>";
      }
      s += "</g>\n";
    }
    for (const layout_event& f : run.faults) {
      const int x = LEFT + px(f.time_ms);
      const std::string word = fault_word(f.kind);
      s += "<g class=\"fault\" data-fault=\"" + word + "\" data-ms=\"" +
           std::to_string(f.time_ms) + "\"><title>" + word + " at " + tick_text(f.time_ms / 1000) +
           "</title><circle cx=\"" + num(static_cast<uint64_t>(x)) + "\" cy=\"" +
           num(y + LANE / 2) + "\" r=\"5\" fill=\"#d00\"/><text x=\"" +
           num(static_cast<uint64_t>(x + 7)) + "\" y=\"" + num(y + 8) +
           "\" class=\"small\" fill=\"#d00\">" + word + "</text></g>\n";
    }
  }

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
         num(e.script_line) + "\" data-lane=\"" + lane_name(lane_of(e), parts) + "\"><title>" +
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
