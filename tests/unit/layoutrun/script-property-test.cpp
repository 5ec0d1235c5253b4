// Script engine over thousands of generated scripts: a script that passes both
// loading passes never meets an interpreter state with no action unless it
// runs off the end of the script memory, and a run is reproducible.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "control/fsm.h"
#include "control/random.h"
#include "emulator/emu-run.h"
#include "emulator/fatal-stub.h"
#include "run-fixture.h"
#include "script-gen.h"
#include "script/mem.h"

namespace {

constexpr int SCRIPTS = 3000;
constexpr int MAX_STEPS = 3000;

struct run_result {
  bool passed = false;          // both loading passes accepted the script
  bool stopped = false;         // a fatal error ended the execution
  bool stopped_at_end = false;  // ... with the cursor at the end of the memory
  int homes = 0;
  std::string output;
};

class ScriptProperty : public RunFixture {
 protected:
  // The script run of the program, with the run loop bounded by steps
  // instead of home visits.
  static run_result run(const std::string& image, uint32_t seed) {
    emu_run_reset();
    clear_output();
    emu_run_seed(seed);
    load(image);
    run_result r;
    try {
      emu_run_check();
    } catch (const emu_stop&) {
      r.output = output();
      return r;
    }
    r.passed = true;
    emu_run_start();
    try {
      for (int step = 0; step < MAX_STEPS; ++step) {
        if (emu_run_pattern_state() == FSM_HOME) ++r.homes;
        emu_run_step();
      }
    } catch (const emu_stop&) {
      r.stopped = true;
      r.stopped_at_end = mem_is_end();
    }
    r.output = output();
    return r;
  }

  // The script text for a failure message, line ends and control bytes shown.
  static std::string escaped(const std::string& text) {
    const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : text) {
      if (ch == '\n')
        out += "\\n\n";
      else if (ch == '\r')
        out += "\\r";
      else if (ch == '\t')
        out += "\\t";
      else if (ch < 32 || ch >= 127)
        out += std::string("\\x") + hex[ch >> 4] + hex[ch & 15];
      else
        out += static_cast<char>(ch);
    }
    return out.size() > 2000 ? out.substr(0, 2000) + "..." : out;
  }

  static bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  }
};

TEST_F(ScriptProperty, CheckedScriptsStopOnlyAtTheEndOfMemory) {
  script_gen gen(20240611);
  int passed = 0, ran_off_end = 0, came_home = 0;
  for (int i = 0; i < SCRIPTS; ++i) {
    std::string image = gen.next();
    run_result r = run(image, static_cast<uint32_t>(i) * 7919u % RANDOM_PERIOD16);
    if (!r.passed) continue;
    ++passed;
    if (r.homes > 0) ++came_home;
    if (!r.stopped) continue;
    ASSERT_TRUE(r.stopped_at_end && ends_with(r.output, " INTERNAL ERROR\n"))
        << "script " << i << ":\n"
        << escaped(image) << "\noutput ends:\n"
        << r.output.substr(r.output.size() > 300 ? r.output.size() - 300 : 0);
    // The motor is switched off before the error is reported.
    size_t fatal_at = r.output.rfind("FATAL ERROR (10) AT LINE ");
    ASSERT_NE(fatal_at, std::string::npos);
    EXPECT_TRUE(ends_with(r.output.substr(0, fatal_at), ") MOTOR OFF\n")) << "script " << i;
    ++ran_off_end;
  }
  // The generator must keep producing scripts that exercise the property.
  EXPECT_GT(passed, SCRIPTS / 2);
  EXPECT_GT(came_home, SCRIPTS / 4);
  EXPECT_GT(ran_off_end, SCRIPTS / 100);
}

// Each script is run again after the next one, with the same seed: nothing
// left over from another run may change its trace.
TEST_F(ScriptProperty, SameImageAndSeedGiveTheSameOutput) {
  script_gen gen(7);
  std::string previous_image, previous_output;
  uint32_t previous_seed = 0;
  int compared = 0;
  for (int i = 0; i < SCRIPTS / 3; ++i) {
    std::string image = gen.next();
    uint32_t seed = static_cast<uint32_t>(i) * 104729u % RANDOM_PERIOD16;
    run_result r = run(image, seed);
    if (!previous_image.empty()) {
      run_result again = run(previous_image, previous_seed);
      ASSERT_EQ(again.output, previous_output) << "script " << i - 1 << ":\n"
                                               << escaped(previous_image);
      ++compared;
    }
    if (r.passed && r.output.find(" (LINE ") != std::string::npos) {
      previous_image = image;
      previous_output = r.output;
      previous_seed = seed;
    } else {
      previous_image.clear();
    }
  }
  EXPECT_GT(compared, SCRIPTS / 6);
}

}  // namespace
