// CPU cost of layoutcheck's checks of a script that fills the whole 8 KiB
// script memory: both passes as the controller runs them, the line-by-line
// walk and every warning. A clean script, one with many warnings, and one
// with an error on every line (the most diagnostics a script can produce).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "check/check.h"
#include "script/mem.h"

namespace {

// Labelled blocks of every statement kind, each closed by a jump, padded with
// a comment line to 8190 bytes, then the '/' line.
std::string full_script(const char* extra) {
  std::string text;
  for (int label = 0; text.size() < MEM_SIZE_DEFAULT - 300; label = (label + 1) % 64) {
    text.append(":").append(std::to_string(label)).append(":\n");
    text += " M 1;\n D 1 2;\n T 4 2;\n U;\n R 20 1 2 3;\n X 10 5;\n";
    text += " A 3 1;\n S 10;\n Z 25;\n ? 0 5;\n $ 0 3 1;\n# comment\n";
    text += extra;
    text += " J 0;\n";
  }
  std::string pad = "#";
  while (text.size() + pad.size() + 3 < MEM_SIZE_DEFAULT) pad += '-';
  text += pad + "\n/\n";
  return text;
}

void run(benchmark::State& state, const std::string& text) {
  size_t diags = 0;
  for (auto _ : state) {
    check_result r = check_script(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    diags = r.diags.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["diagnostics"] = static_cast<double>(diags);
}

void BM_CheckClean(benchmark::State& state) { run(state, full_script("")); }
BENCHMARK(BM_CheckClean)->Unit(benchmark::kMicrosecond);

void BM_CheckWarnings(benchmark::State& state) {
  run(state, full_script(" Z 300;\n T 30 1;\n S 1; S 2;\n"));
}
BENCHMARK(BM_CheckWarnings)->Unit(benchmark::kMicrosecond);

void BM_CheckErrorEveryLine(benchmark::State& state) {
  std::string text;
  while (text.size() + 8 <= MEM_SIZE_DEFAULT) text += " T 1,2;\n";
  run(state, text);
}
BENCHMARK(BM_CheckErrorEveryLine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
