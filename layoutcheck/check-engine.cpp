// The checker's access to the script engine's record and label table.
#include "layoutcheck/check-engine.h"

#include "emulator/emu-out.h"
#include "emulator/mem-stub.h"
#include "script/mem.h"

namespace {

constexpr uint8_t MEM_TYPE_8K = 0;

void discard_output(const char*, size_t) {}

}  // namespace

void check_engine_load(const uint8_t* data, size_t n) {
  // Set first, so that anything the load or mem_init prints is already dropped.
  emu_out_set_sink(&discard_output);
  mem_emu_load(data, n);
  mem_init(MEM_TYPE_8K);
}

// The live record, not a copy: a later check_engine_set_state shows through the reference.
const script_record& check_engine_record() { return script_st; }

void check_engine_set_state(int32_t state) { script_st.state = state; }

// Resets both tables together, so no slot keeps an earlier label's address or line.
void check_engine_labels_clear() {
  for (int n = 0; n < SCRIPT_LABELS; ++n) {
    script_label_memaddr[n] = SCRIPT_LABEL_UNDEFINED;
    script_label_lineno[n] = 0;
  }
}
