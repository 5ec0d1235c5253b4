// The sweep's step budget at its edge: a loop through the random sequence is
// proved when the steps to reach it and one turn of it fit the budget, and
// not one step later, whether the seeds walk in groups or one by one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "emulator/emu-out.h"
#include "emulator/emu-run.h"
#include "sweep/sweep.h"
#include "script/script-exec.h"

namespace {

// After the home visit, 128 accessory lines and a '$' that goes back to label
// 1 either way: a loop that draws once a pass, so that it comes back to a
// state only after all 65,535 values of the random sequence, and is long
// enough (more than 2^24 steps a turn) for groups handed on to resume where
// they stopped.
std::string long_loop() {
  std::string s = ":0:\n M 1;\n:1:\n";
  for (int i = 0; i < 128; ++i) s += " A 1 1;\n";
  return s + " $ 2 1 1;\n J 1;\n:2:\n J 1;\n/\n";
}

// The engine stepped on its own from seed 0: the steps before the first
// draw, and the steps from one draw to the next for a value that goes on
// (odd: the sensor reads 0) and one that jumps (even: it reads 1). Seed 0
// draws 15, 85, 792: odd, odd, even.
struct ways {
  uint64_t to_first = 0, on = 0, jumped = 0;
};

ways measure(const std::string& script) {
  emu_run_reset();
  emu_out_discard();
  emu_run_load_memory(reinterpret_cast<const uint8_t*>(script.data()), script.size());
  emu_run_check();
  emu_run_seed(0);
  emu_run_start();
  ways w;
  while (emu_run_next_draw() == script_draw::none) {
    emu_run_step();
    ++w.to_first;
  }
  uint64_t between[3] = {};
  for (uint64_t& n : between) {
    do {
      emu_run_step();
      ++n;
    } while (emu_run_next_draw() == script_draw::none);
  }
  EXPECT_EQ(between[0], between[1]);
  w.on = between[0];
  w.jumped = between[2];
  return w;
}

TEST(SweepBudget, LoopProvedExactlyWithinTheBudget) {
  const std::string script = long_loop();
  const ways w = measure(script);
  EXPECT_NE(w.on, w.jumped);
  // A turn passes every value of the random sequence once: 32,768 odd ones
  // and 32,767 even ones. The proof is the way to the loop and one turn.
  const uint64_t proof = w.to_first + 32768 * w.on + 32767 * w.jumped;
  ASSERT_GE(proof, uint64_t{1} << 24);
  const struct {
    uint64_t max_steps;
    sweep_class cls;
  } rows[] = {{proof, sweep_class::never_home}, {proof - 1, sweep_class::budget}};
  for (const auto& r : rows) {
    for (bool seed_by_seed : {false, true}) {
      SCOPED_TRACE("max steps " + std::to_string(r.max_steps) + (seed_by_seed ? ", seed by seed" : ", grouped"));
      sweep_options o;
      o.seed_from = 0;
      o.seed_to = 199;
      o.max_steps = r.max_steps;
      o.jobs = 1;
      o.seed_by_seed = seed_by_seed;
      const sweep_result res = sweep_run(reinterpret_cast<const uint8_t*>(script.data()), script.size(), o);
      EXPECT_EQ(res.count[static_cast<int>(r.cls)], 200u);
      EXPECT_EQ(res.home_visits, 200u);
    }
  }
}

}  // namespace
