// The sweep's hold on the engine: one run of a checked script, stepped, looked
// at and put back into any state the sweep has seen.
#include "session/sweep-engine.h"

#include <stdexcept>

#include "session/session.h"

namespace {

struct step_record {
  std::vector<swe_fault> faults;
  int64_t ms = 0;
};
thread_local step_record last;

void note_fault(void*, const layout_event& event) {
  if (!layout_event_is_fault(event.kind)) return;
  last.faults.push_back({script_st().line, event.kind, event.id});
}

}  // namespace

swe_layout_hold::swe_layout_hold(const layout_model* model) {
  layout_model_attach(model);
  layout_model_observe(model != nullptr ? note_fault : nullptr, nullptr);
  last = {};
}

swe_layout_hold::~swe_layout_hold() {
  layout_model_observe(nullptr, nullptr);
  layout_model_attach(nullptr);
  last = {};
}

void swe_load(const uint8_t* image, size_t n, std::vector<uint8_t>& line_kind) {
  emu_run_reset();
  emu_out_discard();
  emu_run_load_memory(image, n);
  try {
    emu_run_check();
  } catch (const emu_stop&) {
    throw std::invalid_argument("the script does not pass the controller's loading passes");
  }
  // The reader's own classification of every line, read as pass 2 reads them.
  line_kind.assign(1, 0);
  script_rewind();
  script_state_set(SCRIPT_NEXT);
  while (!script_eof() && script_st().state != SCRIPT_END) {
    script_read(SCRIPT_MODE_VERIFY);
    const uint16_t line = script_st().line;
    if (line_kind.size() <= line) line_kind.resize(line + 1u, 0);
    line_kind[line] = static_cast<uint8_t>(script_st().state);
  }
  script_rewind();
  script_state_set(SCRIPT_NEXT);
  emu_run_start();
}

swe_point swe_save() {
  swe_point p;
  emu_run_save(p.s);
  p.s.random = {};
  p.s.directions = {};
  // An empty ring goes on alike wherever its ends stand; they move on with
  // every turnout thrown, and would make each lap of a script a new point.
  if (p.s.turnouts.nitems == 0) {
    p.s.turnouts.head = 0;
    p.s.turnouts.tail = 0;
  }
  return p;
}

void swe_restore(const swe_point& p) { emu_run_restore(p.s); }

void swe_set_place(uint32_t place) { emu_run_seed(place); }

bool swe_next_draws() { return emu_run_next_draw() != script_draw::none; }

bool swe_next_draw_branches() { return emu_run_next_draw_decides(); }

bool swe_reads_line(const swe_point& p) {
  return p.pattern() == SCRIPT_RUNNING && p.state() == SCRIPT_NEXT;
}

bool swe_step(uint16_t* fatal_line) {
  last.faults.clear();
  const int64_t clock = layout_model_clock_ms();
  try {
    emu_run_step();
  } catch (const emu_stop&) {
    last.ms = layout_model_clock_ms() - clock;
    *fatal_line = fatal_last().line;
    return false;
  }
  last.ms = layout_model_clock_ms() - clock;
  return true;
}

const std::vector<swe_fault>& swe_last_faults() { return last.faults; }
int64_t swe_last_ms() { return last.ms; }

uint64_t swe_trace_lines() { return emu_run_trace_lines(); }

const emu_step_report& swe_last_step() { return emu_run_last_step(); }
