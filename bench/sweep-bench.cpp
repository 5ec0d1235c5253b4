// Times sweeps of scripts over every seed: the median wall time of several
// sweeps, per script, in milliseconds, for bench/sweep-bench.py.
//
//   sweep-bench [-j JOBS] [-h HOMES] [-n RUNS] [-s FROM-TO] SCRIPT...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "layoutcheck/sweep-report.h"

int main(int argc, char** argv) {
  sweep_options o;
  int runs = 5;
  std::vector<const char*> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-j") == 0 && i + 1 < argc) {
      o.jobs = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "-h") == 0 && i + 1 < argc) {
      o.homes = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc) {
      std::string error = sweep_parse_seeds(argv[++i], o);
      if (!error.empty()) {
        std::fprintf(stderr, "sweep-bench: %s\n", error.c_str());
        return 2;
      }
    } else if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else {
      paths.push_back(argv[i]);
    }
  }
  for (const char* path : paths) {
    std::ifstream in(path, std::ios::binary);
    std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> ms;
    sweep_result r;
    for (int k = 0; k < runs; ++k) {
      auto t0 = std::chrono::steady_clock::now();
      r = sweep_run(reinterpret_cast<const uint8_t*>(script.data()), script.size(), o);
      auto t1 = std::chrono::steady_clock::now();
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%s %.3f home=%u never=%u fatal=%u budget=%u\n", path, ms[ms.size() / 2], r.count[0],
                r.count[1], r.count[2], r.count[3]);
  }
  return 0;
}
