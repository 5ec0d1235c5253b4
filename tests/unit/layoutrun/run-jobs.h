// Test helper: whole runs in-process, each into its own string, as layoutrun
// would print them (banners, label list, trace, fatal line).
#pragma once
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "control/fsm.h"
#include "emulator/emu-out.h"
#include "emulator/emu-run.h"
#include "emulator/fatal-stub.h"

struct run_job {
  std::string image;  // the script; empty for a built-in pattern
  int32_t pattern = OP_SCRIPT;
  uint32_t seed = 0;
  int steps = 2000;  // the run loop bounded by steps, as some scripts never come home
};

inline void append_output(void* context, const char* data, size_t n) {
  static_cast<std::string*>(context)->append(data, n);
}

// One run on the calling thread; its output, then what ended it.
inline std::string run_alone(const run_job& job) {
  std::string out;
  emu_out_to_callback(append_output, &out);
  emu_run_reset();
  try {
    emu_run_seed(job.seed);
    if (job.pattern == OP_SCRIPT) {
      emu_run_load_memory(reinterpret_cast<const uint8_t*>(job.image.data()), job.image.size());
      emu_run_check();
    } else {
      emu_run_select(job.pattern);
    }
    emu_run_start();
    for (int step = 0; step < job.steps; ++step) emu_run_step();
  } catch (const emu_stop&) {
    out += "[stopped]";
  }
  emu_out_flush();
  out += "[trace lines " + std::to_string(emu_run_trace_lines()) + "]";
  emu_out_to_stdout();
  return out;
}

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
