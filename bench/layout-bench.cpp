// Times sweeps of every seed without and with the train on a layout: the
// median wall time of several in-process sweeps, per script, in
// milliseconds, for bench/layout-bench.py.
//
//   layout-bench [-j JOBS] [-n RUNS] SCRIPT LAYOUT [SCRIPT LAYOUT]...
//
// Prints one line per script: its name, the plain sweep's time and the time
// with the layout.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "layout/layout-file.h"
#include "sweep/sweep.h"

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double sweep_ms(const std::string& script, const sweep_options& o) {
  const auto start = std::chrono::steady_clock::now();
  sweep_run(reinterpret_cast<const uint8_t*>(script.data()), script.size(), o);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  sweep_options o;
  int runs = 5;
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    if (std::strcmp(argv[i], "-j") == 0) o.jobs = static_cast<unsigned>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "-n") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  }
  if (i >= argc || (argc - i) % 2 != 0) {
    std::fprintf(stderr, "usage: layout-bench [-j JOBS] [-n RUNS] SCRIPT LAYOUT [SCRIPT LAYOUT]...\n");
    return 2;
  }
  try {
    for (; i < argc; i += 2) {
      const std::string script = read_file(argv[i]);
      const layout_file_result layout = layout_file_parse(read_file(argv[i + 1]), argv[i + 1]);
      if (!layout.ok()) {
        std::fprintf(stderr, "layout-bench: %s has errors\n", argv[i + 1]);
        return 2;
      }
      const layout_model model(layout.desc);
      sweep_options with = o;
      with.layout = &model;
      // Turn about, so that both see the same moments of the machine.
      std::vector<double> plain, timed;
      for (int k = 0; k < runs; ++k) {
        plain.push_back(sweep_ms(script, o));
        timed.push_back(sweep_ms(script, with));
      }
      std::printf("%s %.3f %.3f\n", argv[i], median(plain), median(timed));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "layout-bench: %s\n", e.what());
    return 2;
  }
  return 0;
}
