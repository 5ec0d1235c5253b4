// The sweep's hold on the engine: one run of a checked script, stepped, looked
// at and put back into any state the sweep has seen.
#include "layoutcheck/sweep-engine.h"

#include "control/fsm.h"
#include "control/if-toq.h"
#include "control/random.h"
#include "emulator/emu-out.h"
#include "emulator/fatal-stub.h"
#include "emulator/layoutrun.h"
#include "emulator/mem-stub.h"
#include "script/mem.h"
#include "script/script-read.h"
#include "script/script.h"

namespace {

int32_t pattern = FSM_START;
uint64_t trace_lines = 0;

// Every line of the discarded output is a trace line, except a fatal line.
void count_lines(const char* data, size_t n) {
  for (size_t i = 0; i < n; ++i) trace_lines += data[i] == '\n';
}

uint16_t sequence_index[65536];
bool sequence_ready = false;

void build_sequence_index() {
  if (sequence_ready) return;
  random_reset();
  sequence_index[1] = 0;
  for (uint32_t k = 1; k < RANDOM_PERIOD16; ++k) sequence_index[random_get16()] = static_cast<uint16_t>(k);
  sequence_ready = true;
}

// Cursor and line counter together, through a jump to a spare label entry.
void set_cursor(uint32_t address, uint16_t lineno) {
  constexpr int spare = SCRIPT_LABELS - 1;
  uint16_t a = script_label_memaddr[spare], l = script_label_lineno[spare];
  script_label_memaddr[spare] = static_cast<uint16_t>(address);
  script_label_lineno[spare] = lineno;
  script_jump(spare);
  script_label_memaddr[spare] = a;
  script_label_lineno[spare] = l;
}

}  // namespace

size_t swe_point_hash(const swe_point& p) {
  uint64_t h = static_cast<uint32_t>(p.pattern);
  h = h * 0x9E3779B97F4A7C15u + static_cast<uint32_t>(p.state);
  h = h * 0x9E3779B97F4A7C15u + (uint64_t{p.param[0]} | uint64_t{p.param[1]} << 8 |
                                  uint64_t{p.param[2]} << 16 | uint64_t{p.param[3]} << 24);
  h = h * 0x9E3779B97F4A7C15u + (uint64_t{p.line} << 16 | p.lineno);
  h = h * 0x9E3779B97F4A7C15u + p.address;
  return static_cast<size_t>(h ^ (h >> 29));
}

void swe_load(const uint8_t* image, size_t n, std::vector<uint8_t>& line_kind) {
  build_sequence_index();
  layoutrun_reset();
  emu_out_set_sink(&count_lines);
  mem_emu_load(image, n);
  op_pattern = OP_SCRIPT;
  script_intern_labels();
  script_verify();
  // The reader's own classification of every line, read as pass 2 reads them.
  line_kind.assign(1, 0);
  script_rewind();
  script_st.state = SCRIPT_NEXT;
  while (!script_eof() && script_st.state != SCRIPT_END) {
    script_read(SCRIPT_MODE_VERIFY);
    if (line_kind.size() <= script_st.line) line_kind.resize(script_st.line + 1u, 0);
    line_kind[script_st.line] = static_cast<uint8_t>(script_st.state);
  }
  script_rewind();
  script_st.state = SCRIPT_NEXT;
  pattern = FSM_START;
  emu_out_flush();
  trace_lines = 0;
}

swe_point swe_save() {
  swe_point p;
  p.pattern = pattern;
  p.state = script_st.state;
  for (int i = 0; i < 4; ++i) p.param[i] = script_st.param[i];
  p.line = script_st.line;
  p.address = mem_addr_get();
  // The line counter shows as the line of the next line read.
  script_record kept = script_st;
  script_read(SCRIPT_MODE_EXEC);
  p.lineno = script_st.line;
  script_st = kept;
  set_cursor(p.address, p.lineno);
  return p;
}

void swe_restore(const swe_point& p) {
  pattern = p.pattern;
  script_st.state = p.state;
  for (int i = 0; i < 4; ++i) script_st.param[i] = p.param[i];
  script_st.line = p.line;
  set_cursor(p.address, p.lineno);
}

void swe_set_next_draw(uint16_t r) {
  uint32_t k = sequence_index[r];
  random_reset();
  random_skip16(k + RANDOM_PERIOD16 - 1);
}

bool swe_step() {
  try {
    pattern = fsm_next(pattern);
    if_toq_drain();
  } catch (const emu_stop&) {
    emu_out_flush();
    --trace_lines;  // the fatal line itself
    return false;
  }
  emu_out_flush();
  return true;
}

uint64_t swe_trace_lines() { return trace_lines; }

void swe_sequence(uint16_t* value) {
  random_reset();
  value[0] = 1;
  for (uint32_t k = 1; k < RANDOM_PERIOD16; ++k) value[k] = random_get16();
}
