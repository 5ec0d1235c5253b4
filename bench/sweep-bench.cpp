// Times sweeps of scripts over every seed, and the same seeds stepped
// directly on the engine: the median wall time of several runs, per script,
// in milliseconds, for bench/sweep-bench.py.
//
//   sweep-bench [-d] [-j JOBS] [-h HOMES] [-n RUNS] [-s FROM-TO] SCRIPT...
//
// -d steps every seed directly instead of sweeping: on JOBS threads (0: one
// per core), each its own run of the script restored to the state after the
// checks, seeded, stepped until the HOMES-th home visit is left. Each run is
// watched for a repeated state between home visits (Brent's method on the
// whole run state), so a seed that never comes home ends too.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "emulator/emu-out.h"
#include "emulator/emu-run.h"
#include "emulator/fatal-stub.h"
#include "layoutcheck/sweep-cli.h"
#include "report/sweep-report.h"

namespace {

// One seed's run, stepped until it ends, stops or is seen to loop.
void step_seed(const emu_run_state& checked, uint32_t seed, int32_t homes) {
  emu_run_restore(checked);
  emu_run_seed(seed);
  emu_run_start();
  emu_run_end end(homes);
  emu_run_state saved, now;
  uint64_t power = 1, since = 0;
  bool watching = false;
  try {
    while (end.goes_on()) {
      end.before_step(emu_run_pattern_state());
      if (emu_run_pattern_state() == FSM_HOME) watching = false;
      emu_run_step();
      emu_run_save(now);
      if (watching && now == saved) return;
      if (!watching || ++since == power) {
        power = watching ? power * 2 : 1;
        saved = now;
        since = 0;
        watching = true;
      }
    }
  } catch (const emu_stop&) {
  }
}

void step_all(const std::string& script, const sweep_options& o) {
  const unsigned jobs = o.jobs != 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
  std::atomic<uint32_t> next{o.seed_from};
  auto work = [&] {
    emu_out_discard();
    emu_run_reset();
    emu_run_load_memory(reinterpret_cast<const uint8_t*>(script.data()), script.size());
    emu_run_check();
    emu_run_state checked;
    emu_run_save(checked);
    for (;;) {
      const uint32_t first = next.fetch_add(16);
      if (first > o.seed_to) return;
      for (uint32_t s = first; s <= std::min(o.seed_to, first + 15); ++s) step_seed(checked, s, o.homes);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < jobs; ++i) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
}

}  // namespace

int main(int argc, char** argv) {
  sweep_options o;
  int runs = 5;
  bool direct = false;
  std::vector<const char*> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-j") == 0 && i + 1 < argc) {
      o.jobs = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "-h") == 0 && i + 1 < argc) {
      o.homes = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "-d") == 0) {
      direct = true;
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
      if (direct) {
        step_all(script, o);
      } else {
        r = sweep_run(reinterpret_cast<const uint8_t*>(script.data()), script.size(), o);
      }
      auto t1 = std::chrono::steady_clock::now();
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%s %.3f home=%u never=%u fatal=%u budget=%u\n", path, ms[ms.size() / 2], r.count[0],
                r.count[1], r.count[2], r.count[3]);
  }
  return 0;
}
