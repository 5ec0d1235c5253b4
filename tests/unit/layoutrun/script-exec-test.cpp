// Script pattern entry and interpreter: the states that no script run reaches end to end.
#include <cstdint>

#include "control/fsm.h"
#include "emulator/exec-stub.h"
#include "emulator/fatal-stub.h"
#include "run-fixture.h"
#include "script/script-read.h"
#include "script/script-exec.h"
#include "script/script-table.h"
#include "script/script.h"
#include "control/random.h"

using ScriptExec = RunFixture;

// Only 0 (start), 1 (home) and 10 (running) are pattern states of a script;
// anything else is reported with the bare code, before any command is issued.
TEST_F(ScriptExec, UnknownPatternStateIsFatal10WithoutLine) {
  load(" M 1;\n");
  for (int32_t state : {2, 9, 11, 14, -1, 256}) {
    clear_output();
    EXPECT_THROW(fsm_script_next(state), emu_stop) << "state " << state;
    EXPECT_EQ(output(), "FATAL ERROR (10)\n") << "state " << state;
  }
}

// The passes keep execution away from '/', so only a direct step gets there:
// the line is read in one step, and the next one stops the motor and reports.
TEST_F(ScriptExec, EndOfScriptLineStopsTheMotorThenInternalError) {
  load(" M 1;\n/\n");
  EXPECT_EQ(fsm_script_next(FSM_START), 10);
  EXPECT_EQ(fsm_script_next(10), 10);  // reads ' M 1;'
  EXPECT_EQ(fsm_script_next(10), 10);  // MOTOR ON
  EXPECT_EQ(fsm_script_next(10), 10);  // reads '/'
  EXPECT_EQ(script_st().state, SCRIPT_END);
  EXPECT_THROW(fsm_script_next(10), emu_stop);
  EXPECT_EQ(output(),
            "1 (LINE 1) MOTOR ON\n"
            "2 (LINE 2) MOTOR OFF\n"
            "FATAL ERROR (10) AT LINE 2. INTERNAL ERROR\n");
}

namespace {

// The place in the random sequence after which the next draw gives `value`.
uint32_t place_before(uint16_t value) {
  for (uint32_t k = 0; k < RANDOM_PERIOD16; ++k) {
    if (random_sequence_at(k + 1) == value) return k;
  }
  ADD_FAILURE() << "no place draws " << value;
  return 0;
}

// Runs a checked one-jump script up to its jump and steps it with the random
// source placed so that the jump's draw gives `value`; the step's report.
emu_step_report jump_step(const std::string& jump_line, uint16_t value) {
  emu_run_reset();
  RunFixture::load(":0:\n" + jump_line + "\n J 0;\n:1:\n J 0;\n/\n");
  emu_run_check();
  emu_run_start();
  while (script_st().state != SCRIPT_JUMP_RANDOM && script_st().state != SCRIPT_JUMP_SENSOR) emu_run_step();
  emu_run_seed(place_before(value));
  emu_run_step();
  return emu_run_last_step();
}

}  // namespace

// A '?' of probability k jumps on a draw below its threshold, floor(k * 65535
// / 10): the value just below jumps, the threshold itself goes on.
TEST_F(ScriptExec, ChanceJumpsBelowItsThresholdOnly) {
  const uint16_t thresholds[] = {0, 6553, 13107, 19660, 26214, 32767, 39321, 45874, 52428, 58981};
  for (uint8_t k = 0; k < 10; ++k) {
    SCOPED_TRACE("probability " + std::to_string(k));
    const std::string line = " ? 1 " + std::to_string(k) + ";";
    const uint16_t t = thresholds[k];
    EXPECT_EQ(script_chance_threshold(k), t);
    if (t > 1) {
      const emu_step_report below = jump_step(line, static_cast<uint16_t>(t - 1));
      EXPECT_EQ(below.jump, 1);
      EXPECT_EQ(below.draws, 1u);
      EXPECT_EQ(below.drawn, t - 1);
    }
    if (t != 0) {
      const emu_step_report at = jump_step(line, t);
      EXPECT_EQ(at.jump, 0);
      EXPECT_EQ(at.drawn, t);
    }
    // The largest value never jumps (probability 0 included).
    EXPECT_EQ(jump_step(line, 65535).jump, 0);
  }
  // Certain: jumps without a draw.
  const emu_step_report certain = jump_step(" ? 1 10;", 1);
  EXPECT_EQ(certain.jump, 1);
  EXPECT_EQ(certain.draws, 0u);
}

// A '$' reads its sensor with one draw: an even value reads 1, an odd one 0,
// and the jump is taken when the reading is the one the statement names.
TEST_F(ScriptExec, SensorReadsOneOnAnEvenDraw) {
  const struct {
    const char* line;
    uint16_t drawn;
    int reading;
    const char* because;
    int8_t jump;
  } cases[] = {
      {" $ 1 3 1;", 2, 1, "even", 1},     {" $ 1 3 1;", 3, 0, "odd", 0},
      {" $ 1 3 0;", 2, 1, "even", 0},     {" $ 1 3 0;", 3, 0, "odd", 1},
      {" $ 1 3 1;", 65534, 1, "even", 1}, {" $ 1 3 0;", 65535, 0, "odd", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " drawing " + std::to_string(c.drawn));
    const emu_step_report r = jump_step(c.line, c.drawn);
    EXPECT_EQ(r.jump, c.jump);
    EXPECT_EQ(r.draws, 1u);
    EXPECT_EQ(r.drawn, c.drawn);
    // What explains the reading names the property that decided it.
    EXPECT_STREQ(exec_stub_sensor_read(c.drawn).because, c.because);
    EXPECT_EQ(exec_stub_sensor_read(c.drawn).reading, c.reading);
  }
}

// A motor poll draws exactly once and decides nothing; the steps around it draw nothing.
TEST_F(ScriptExec, EveryMotorPollDrawsOnce) {
  load(":0:\n R 20 1 2 3;\n X 20 4;\n J 0;\n/\n");
  emu_run_check();
  emu_run_start();
  int polls = 0;
  for (int i = 0; i < 30; ++i) {
    const bool poll = emu_run_next_draw() == script_draw::poll;
    const bool drawing = emu_run_next_draw() != script_draw::none;
    emu_run_step();
    EXPECT_EQ(emu_run_last_step().draws, drawing ? 1u : 0u) << "step " << i;
    EXPECT_EQ(emu_run_last_step().jump, -1);
    polls += poll ? 1 : 0;
  }
  EXPECT_GE(polls, 4);
}

// Every step of a script that holds each statement (a certain '?', one of
// probability 0 and one between among them) draws what the table announces
// for its record: one value for a chance, a sensor or a poll, none otherwise;
// and exactly the steps announced as a chance or a sensor, and a certain '?',
// decide a jump.
TEST_F(ScriptExec, EveryStepDrawsWhatTheTableAnnounces) {
  const std::string script =
      "# each statement\n:0:\n M 1;\n D 1 2;\n T 3 1;\n U;\n A 4 1;\n S 1;\n Z 2;\n"
      " ? 1 10;\n:1:\n ? 2 0;\n ? 2 5;\n $ 3 2 1;\n R 20 1 2 3;\n X 20 4;\n"
      ":2:\n $ 0 5 0;\n:3:\n M 0;\n J 0;\n/\n";
  int announced[4] = {};
  int certain = 0;
  for (uint32_t seed : {1u, 2u, 77u, 1000u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    emu_run_reset();
    load(script);
    emu_run_check();
    emu_run_seed(seed);
    emu_run_start();
    for (int i = 0; i < 400; ++i) {
      const script_record before = script_st();
      const script_draw draw = emu_run_next_draw();
      emu_run_step();
      const emu_step_report& step = emu_run_last_step();
      ++announced[static_cast<int>(draw)];
      certain += script_chance_certain(before) ? 1 : 0;
      EXPECT_EQ(step.draws, draw == script_draw::none ? 0u : 1u) << "line " << before.line;
      const bool decides = draw == script_draw::chance || draw == script_draw::sensor;
      EXPECT_EQ(step.jump != -1, decides || script_chance_certain(before)) << "line " << before.line;
      if (script_chance_certain(before)) {
        EXPECT_EQ(step.jump, 1) << "line " << before.line;
      }
    }
  }
  // Each kind of draw and the certain '?' came up.
  for (int d = 0; d < 4; ++d) EXPECT_GT(announced[d], 0) << "draw " << d;
  EXPECT_GT(certain, 0);
}
