// One seed's run, explained.
#include "report/explain.h"

#include <functional>
#include <string>

#include "session/layout-parts.h"
#include "session/session.h"

namespace {

void to_out(void* context, const char* data, size_t n) {
  static_cast<std::ostream*>(context)->write(data, static_cast<std::streamsize>(n));
}

void text(const std::string& s) { emu_out_bytes(s.data(), s.size()); }

// Where the annotations go: a line of the output, or a list.
using note_sink = std::function<void(uint16_t line, const std::string& what)>;

std::string jump_text(uint8_t label) {
  return "jump to label " + std::to_string(label) + " (LINE " +
         std::to_string(script_label_lineno(label)) + ")";
}

// A numbered part as the report shows it: by name under a layout.
std::string part(const explain_options& options, layout_part_kind kind, int number) {
  return options.parts != nullptr ? options.parts->label(kind, number) : std::to_string(number);
}

// "12.34 s" from milliseconds.
std::string seconds(int64_t ms) {
  std::string cents = std::to_string(ms / 10 % 100);
  if (cents.size() < 2) cents = "0" + cents;
  return std::to_string(ms / 1000) + "." + cents + " s";
}

// "loop_far at 120.0 cm".
std::string place(const layout_desc& desc, int32_t piece, int64_t at_um) {
  const int64_t mm = (at_um + 500) / 1000;
  return desc.pieces[static_cast<size_t>(piece)].name + " at " + std::to_string(mm / 10) + "." +
         std::to_string(mm % 10) + " cm";
}

// A fault of the script on its layout, in words.
std::string fault_text(const explain_options& options, const layout_event& e) {
  const layout_desc& d = options.layout->desc();
  switch (e.kind) {
    case layout_event_kind::buffer_stop:
      return "the train runs into the buffer stop at the end of " +
             d.pieces[static_cast<size_t>(e.piece)].name;
    case layout_event_kind::short_at_gap:
      return "short circuit at the gap into track " + part(options, layout_part_kind::track, e.id) +
             ": the two sections are set against each other under the train";
    case layout_event_kind::against_turnout:
      return "the train runs into turnout " + part(options, layout_part_kind::turnout, e.id) +
             " from the leg it is not set to";
    case layout_event_kind::never_arrives:
      return "the train never reaches sensor " + part(options, layout_part_kind::sensor, e.id);
    case layout_event_kind::no_speed:
      return "the run waiting for sensor " + part(options, layout_part_kind::sensor, e.id) +
             " has no speed (speed 0 or the motor off)";
    case layout_event_kind::section_reversed:
      return "track " + part(options, layout_part_kind::track, e.id) +
             " reversed under the running train";
    case layout_event_kind::brake_missed:
      return "the train halts at its stop sensor unbraked: it never passed brake sensor " +
             part(options, layout_part_kind::sensor, e.id);
    case layout_event_kind::turnout_under_train:
      return "turnout " + part(options, layout_part_kind::turnout, e.id) +
             " moves while the train is on it";
    default:
      return "";
  }
}

// The statement of a record as written, with the values the reader kept.
std::string statement(const script_record& r) {
  const script_statement* s = script_statement_of_kind(r.state);
  if (s == nullptr) return "";
  std::string text = "'" + std::string(1, s->letter);
  for (size_t i = 0; s->params[i] != '\0'; ++i) text += " " + std::to_string(r.param[i]);
  return text + "'";
}

// What a step of the interpreter drew and decided, from the record it started
// from, the draw the engine announced for it and what the engine reported it
// did; nothing for a step that neither draws nor jumps.
void explain_step(const script_record& before, script_draw draw, const emu_step_report& step,
                  const explain_options& options, const note_sink& note) {
  const uint8_t* p = before.param;
  const std::string in_tenths = " in " + std::to_string(SCRIPT_PROB_CERTAIN);
  const std::string outcome = step.jump == 1 ? jump_text(p[0]) : "no jump";
  const uint16_t r = step.drawn;
  switch (draw) {
    case script_draw::none:
      if (script_chance_certain(before)) {
        note(before.line, statement(before) + ": probability " + std::to_string(p[1]) + in_tenths +
                              ", no draw: " + outcome);
      }
      return;
    case script_draw::chance: {
      const uint16_t threshold = script_chance_threshold(p[1]);
      note(before.line, statement(before) + ": drew " + std::to_string(r) +
                            (step.jump == 1 ? ", below" : ", not below") + " threshold " +
                            std::to_string(threshold) + " (probability " + std::to_string(p[1]) +
                            in_tenths + "): " + outcome);
      return;
    }
    case script_draw::sensor: {
      exec_sensor_read read = exec_stub_sensor_read(r);
      const int on_track = options.layout != nullptr ? layout_model_sensor(p[1]) : -1;
      if (on_track >= 0) {
        read.reading = on_track;
        read.because = on_track == 1 ? "the train is at it" : "the train is not at it";
      }
      note(before.line, statement(before) + ": sensor " +
                            part(options, layout_part_kind::sensor, p[1]) + " read " +
                            std::to_string(read.reading) + " (drew " + std::to_string(r) + ", " +
                            read.because + "), jumps on " + std::to_string(p[2]) + ": " + outcome);
      return;
    }
    case script_draw::poll:
      note(before.line, options.layout != nullptr
                            ? "the run has ended; its last poll drew " + std::to_string(r) +
                                  " (not used)"
                            : "the run ends at its first poll, which drew " + std::to_string(r) +
                                  " (not used)");
      return;
  }
}

// Finds a run that has come back to a state it was in without a home visit
// in between, which proves that it loops for ever (the state holds all that
// decides the rest of the run). Brent's method: one saved state, saved again
// at steps 1, 2, 4, 8, ... after the last home visit, so the memory stays
// constant and the repeat is seen within about twice the loop's own length
// past its start.
struct loop_watch {
  emu_run_state saved;
  bool have_saved = false;
  uint64_t saved_trace_line = 0;
  uint64_t power = 1, since = 0;

  // After every step.
  bool repeats() {
    if (emu_run_pattern_state() == FSM_HOME) {
      have_saved = false;
      return false;
    }
    emu_run_state now;
    emu_run_save(now);
    if (have_saved && now == saved) return true;
    if (!have_saved || ++since == power) {
      if (have_saved) power *= 2;
      saved = now;
      saved_trace_line = emu_run_trace_lines();
      have_saved = true;
      since = 0;
    }
    return false;
  }
};

// The run of explain_run, its annotations handed to `note`; output goes to
// the sink already set.
explain_end explain_walk(const std::string& image, const explain_options& options,
                         const note_sink& note) {
  explain_end end = explain_end::home;
  try {
    emu_run_reset();
    // The model's faults of this run, as they happen.
    std::vector<layout_event> faults;
    struct attach_guard {
      explicit attach_guard(const explain_options& o, std::vector<layout_event>* f) : on(o.layout != nullptr) {
        if (!on) return;
        layout_model_attach(o.layout);
        layout_model_observe(
            [](void* context, const layout_event& e) {
              if (layout_event_is_fault(e.kind)) static_cast<std::vector<layout_event>*>(context)->push_back(e);
            },
            f);
      }
      ~attach_guard() {
        if (!on) return;
        layout_model_observe(nullptr, nullptr);
        layout_model_attach(nullptr);
      }
      bool on;
    } attached(options, &faults);
    emu_run_load_memory(reinterpret_cast<const uint8_t*>(image.data()), image.size());
    // The passes print nothing for a script that passes them (layoutrun's
    // banners are its own); a fatal line of theirs ends the explanation.
    script_intern_labels();
    script_verify();
    script_rewind();
    script_state_set(SCRIPT_NEXT);
    emu_run_seed(options.seed);

    text("*** EXECUTION TRACE");
    emu_out_line_end();
    emu_run_start();
    emu_run_end run_end(options.homes);
    uint64_t steps = 0;
    loop_watch watch;
    while (run_end.goes_on()) {
      if (options.max_trace_lines != 0 && emu_run_trace_lines() > options.max_trace_lines) {
        end = explain_end::step_budget;
        break;
      }
      if (options.max_steps != 0 && steps == options.max_steps) {
        note(script_st().line, "no " + std::to_string(options.homes) + " home visits in " +
                                   std::to_string(steps) +
                                   " steps: stopped here (layoutrun runs on)");
        end = explain_end::step_budget;
        break;
      }
      run_end.before_step(emu_run_pattern_state());
      const script_record before = script_st();
      const script_draw draw = emu_run_next_draw();
      const uint64_t lines_before = emu_run_trace_lines();
      emu_run_step();
      ++steps;
      if (options.layout != nullptr) {
        const layout_train_place train = layout_model_train();
        if (emu_run_trace_lines() != lines_before) {
          note(before.line, "t=" + seconds(layout_model_clock_ms()) + ", the train on " +
                                place(options.layout->desc(), train.piece, train.at_um));
        }
        if (!faults.empty()) {
          // A run that met a fault has not ended: its poll says nothing.
          if (draw != script_draw::poll)
            explain_step(before, draw, emu_run_last_step(), options, note);
          const layout_event& first = faults.front();
          note(before.line, "fault at t=" + seconds(first.time_ms) + ": " +
                                fault_text(options, first) + ", " +
                                place(options.layout->desc(), first.piece, first.at_um));
          note(before.line,
               "the replay stops at this first fault: past it the real layout would be in trouble");
          end = explain_end::fault;
          break;
        }
      }
      if (watch.repeats()) {
        note(script_st().line, "the run is back in the state it was in after trace line " +
                                   std::to_string(watch.saved_trace_line) +
                                   ", with no home visit since: it never comes home"
                                   " (layoutrun runs on for ever)");
        end = explain_end::never_home;
        break;
      }
      explain_step(before, draw, emu_run_last_step(), options, note);
    }
  } catch (const emu_stop&) {
    end = explain_end::fatal;
  }
  return end;
}

}  // namespace

explain_end explain_run(const std::string& image, const explain_options& options,
                        std::ostream& out) {
  // Standard output gets this thread's engine back however the run ends.
  struct sink_guard {
    explicit sink_guard(std::ostream& o) { emu_out_to_callback(&to_out, &o); }
    ~sink_guard() {
      emu_out_flush();
      emu_out_to_stdout();
    }
  } guard(out);
  return explain_walk(image, options, [](uint16_t line, const std::string& what) {
    text(std::string(EXPLAIN_MARK) + "LINE " + std::to_string(line) + ": " + what);
    emu_out_line_end();
  });
}

explain_end explain_notes(const std::string& image, const explain_options& options,
                          std::vector<explain_note>& notes) {
  // The output is only counted, line by line, for where each note stands.
  uint64_t lines = 0;
  struct sink_guard {
    explicit sink_guard(uint64_t* lines) {
      emu_out_to_callback(
          [](void* context, const char* data, size_t n) {
            for (size_t i = 0; i < n; ++i) *static_cast<uint64_t*>(context) += data[i] == '\n';
          },
          lines);
    }
    ~sink_guard() {
      emu_out_flush();
      emu_out_to_stdout();
    }
  } guard(&lines);
  return explain_walk(image, options, [&](uint16_t line, const std::string& what) {
    emu_out_flush();
    notes.push_back({lines, line, what});
  });
}
