// The checker's access to the script engine's record and label table.
#include "session/check-engine.h"

#include "session/session.h"

void check_engine_load(const uint8_t* data, size_t n) {
  emu_run_reset();
  emu_out_discard();
  emu_run_load_memory(data, n);
}

const script_record& check_engine_record() { return script_st(); }

void check_engine_set_state(int32_t state) { script_state_set(state); }

uint32_t check_engine_memory_size() { return mem_save().memsize; }

void check_engine_labels_clear() { script_labels_clear(); }
