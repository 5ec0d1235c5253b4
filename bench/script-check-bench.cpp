// CPU cost of checking a script that fills the whole 8 KiB script memory
// (pass 1 and pass 2), the work done before every script run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "emulator/emu-run.h"
#include "script/mem.h"
#include "script/script.h"

namespace {

// A valid script of exactly 8192 bytes: labelled blocks of every statement
// kind, each block closed by a jump, padded with a comment line, no '/'.
std::string full_script() {
  std::string text;
  for (int label = 0; text.size() < MEM_SIZE_DEFAULT - 200; label = (label + 1) % 64) {
    text.append(":").append(std::to_string(label)).append(":\n");
    text += " M 1;\n D 1 2;\n T 4 2;\n U;\n R 20 1 2 3;\n X 10 5;\n";
    text += " A 3 1;\n S 10;\n Z 25;\n ? 0 5;\n $ 0 3 1;\n# comment\n J 0;\n";
  }
  std::string pad = "#";
  while (text.size() + pad.size() + 1 < MEM_SIZE_DEFAULT) pad += '-';
  text += pad + "\n";
  return text;
}

void BM_CheckFullScript(benchmark::State& state) {
  const std::string text = full_script();
  emu_run_reset();
  emu_run_load_memory(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  for (auto _ : state) {
    script_intern_labels();
    script_verify();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * MEM_SIZE_DEFAULT);
}
BENCHMARK(BM_CheckFullScript)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
