// Many runs at once: each thread holds its own run, and a run on 8 threads
// prints exactly what the same run prints alone.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "control/random.h"
#include "run-jobs.h"
#include "script-gen.h"

namespace {

constexpr int THREADS = 8;

std::vector<run_job> jobs() {
  std::vector<run_job> list;
  uint32_t seed = 1;
  for (const char* name : {"ato-reverse.txt", "oval-crossing.txt", "station-shuttle.txt"}) {
    std::string image = read_text(std::string(LAYOUTRUN_EXAMPLES_DIR) + "/" + name);
    EXPECT_FALSE(image.empty()) << name;
    for (int n = 0; n < 8; ++n) list.push_back({image, OP_SCRIPT, seed++ * 2731 % RANDOM_PERIOD16});
  }
  for (int32_t pattern : {OP_SHUTTLE, OP_ENDLESS, OP_REVERSE}) list.push_back({"", pattern, seed++});
  script_gen gen(99);
  for (int n = 0; n < 160; ++n) list.push_back({gen.next(), OP_SCRIPT, seed++ * 40503 % RANDOM_PERIOD16, 500});
  return list;
}

TEST(Threads, EveryRunOnEightThreadsEqualsTheSameRunAlone) {
  const std::vector<run_job> list = jobs();
  std::vector<std::string> alone;
  for (const run_job& job : list) alone.push_back(run_alone(job));

  // Each thread takes the next job until none is left, so that the threads
  // run different scripts and seeds side by side.
  std::vector<std::string> together(list.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&] {
      for (size_t i = next++; i < list.size(); i = next++) together[i] = run_alone(list[i]);
    });
  }
  for (std::thread& thread : threads) thread.join();

  int traced = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    ASSERT_EQ(together[i], alone[i]) << "job " << i << " (seed " << list[i].seed << ")";
    if (alone[i].find(" (LINE ") != std::string::npos) ++traced;
  }
  EXPECT_GT(traced, static_cast<int>(list.size()) / 2);  // most jobs actually run
}

}  // namespace
