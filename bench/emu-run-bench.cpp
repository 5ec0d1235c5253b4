// In-process runs per second: examples/ato-reverse.txt with -h 2 into a
// discarding sink, on one thread and on every core (each thread its own run).
//
//   FullRun: what a program running many seeds does naively: reset, load the
//     image from memory, both passes, the run loop until the second home visit.
//   FromCheckedState: the image loaded and checked once per thread, then each
//     run restores the state saved after the check, seeds and runs the loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "control/random.h"
#include "emulator/emu-out.h"
#include "emulator/emu-run.h"

namespace {

std::string example() {
  std::ifstream in(std::string(LAYOUTRUN_EXAMPLES_DIR) + "/ato-reverse.txt", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string& image() {
  static const std::string text = example();
  return text;
}

void load() {
  const std::string& text = image();
  emu_run_load_memory(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void BM_FullRun(benchmark::State& state) {
  emu_out_discard();
  uint32_t seed = static_cast<uint32_t>(state.thread_index()) * 4099;
  for (auto _ : state) {
    emu_run_reset();
    emu_run_seed(seed++);
    load();
    emu_run_check();
    emu_execution(2);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FromCheckedState(benchmark::State& state) {
  emu_out_discard();
  emu_run_reset();
  load();
  emu_run_check();
  emu_run_state checked;
  emu_run_save(checked);
  uint32_t seed = static_cast<uint32_t>(state.thread_index()) * 4099;
  for (auto _ : state) {
    emu_run_restore(checked);
    emu_run_seed(seed++);
    emu_execution(2);
  }
  state.SetItemsProcessed(state.iterations());
}

const int cores = static_cast<int>(std::thread::hardware_concurrency());

BENCHMARK(BM_FullRun)->Threads(1)->Threads(cores)->UseRealTime();
BENCHMARK(BM_FromCheckedState)->Threads(1)->Threads(cores)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
