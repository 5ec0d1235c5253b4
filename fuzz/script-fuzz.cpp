// Fuzz target: an arbitrary byte image as the script memory, through both
// loading passes and a bounded number of interpreter steps.
//
// Every error of the script engine is a fatal stop (emu_stop), caught here;
// what must never happen is a crash, a sanitizer report, or one of the checks
// below: the passes leave a label table that points at label lines, and a
// script that passed both passes reaches an interpreter state with no action
// only by running off the end of the script memory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "control/fsm.h"
#include "emulator/emu-out.h"
#include "emulator/emu-run.h"
#include "emulator/fatal-stub.h"
#include "script/mem.h"
#include "script/script-exec.h"
#include "script/script-read.h"
#include "script/script.h"

namespace {

// Enough steps to go round the loops of a small script many times; a script
// that never comes home would otherwise run for ever.
constexpr int MAX_STEPS = 2000;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "script-fuzz: %s\n", what);
    std::abort();
  }
}

// The byte of the image at an address, read through the cursor like the
// engine does (erased memory past the image).
uint8_t byte_at(uint16_t address) {
  uint32_t saved = mem_addr_get();
  mem_addr_set(address);
  uint8_t ch = mem_read();
  mem_addr_set(static_cast<uint16_t>(saved));
  return ch;
}

void check_label_table() {
  for (int n = 0; n < SCRIPT_LABELS; ++n) {
    const uint8_t label = static_cast<uint8_t>(n);
    if (script_label_memaddr(label) == SCRIPT_LABEL_UNDEFINED) continue;
    check(script_label_memaddr(label) < MEM_SIZE_DEFAULT, "label address outside the script memory");
    check(byte_at(script_label_memaddr(label)) == ':', "label address is not a label line");
    check(script_label_lineno(label) >= 1, "label line number 0");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  emu_out_discard();
  emu_run_reset();
  emu_run_load_memory(data, size);

  try {
    script_intern_labels();
    check_label_table();
    script_verify();
  } catch (const emu_stop&) {
    return 0;  // a script error, reported by its fatal line
  }

  script_rewind();
  script_state_set(SCRIPT_NEXT);
  emu_run_start();
  try {
    for (int step = 0; step < MAX_STEPS; ++step) {
      int32_t state = emu_run_step();
      check(state == SCRIPT_RUNNING || state == FSM_HOME, "unexpected pattern state");
      check(mem_addr_get() <= MEM_SIZE_DEFAULT, "cursor past the end of the script memory");
    }
  } catch (const emu_stop&) {
    // Only the INTERNAL ERROR of a script that ran off the end of the memory
    // can stop a checked script.
    check(mem_is_end(), "a checked script stopped inside the script memory");
  }
  emu_out_flush();
  return 0;
}
