// Pattern dispatcher and built-in patterns: states without an action.
#include <gtest/gtest.h>

#include "control/fsm.h"
#include "run-fixture.h"

namespace {

class Patterns : public RunFixture {};

TEST_F(Patterns, NoPatternSelectedDoesNothing) {
  const int32_t patterns[] = {OP_NONE, 4, 6};
  for (int32_t pattern : patterns) {
    fsm_select(pattern);
    EXPECT_EQ(fsm_next(10), FSM_START) << "pattern " << pattern;
  }
  // Nothing clears the output inside the loop, so this one check covers every pattern tried.
  EXPECT_EQ(output(), "");
}

TEST_F(Patterns, StatesWithoutActionGoBackToTheStart) {
  for (auto next : {fsm_shuttle_next, fsm_endless_next, fsm_reverse_next}) {
    // -1 has 255 in its low 8 bits, so it lands on the same state as 255.
    for (int32_t state : {2, 9, 255, 18, -1}) EXPECT_EQ(next(state), FSM_START) << "state " << state;
  }
  EXPECT_EQ(output(), "");
}

TEST_F(Patterns, OnlyTheLow8BitsOfTheStateCount) {
  for (auto next : {fsm_shuttle_next, fsm_endless_next, fsm_reverse_next}) {
    emu_run_reset();
    clear_output();
    int32_t from_zero = next(0);
    std::string zero_trace = output();
    // Trace lines are numbered from the last reset, so without this one the second trace could not
    // match the first.
    emu_run_reset();
    clear_output();
    EXPECT_EQ(next(256), from_zero);
    EXPECT_EQ(output(), zero_trace);
    // Two empty traces would also compare equal.
    EXPECT_NE(zero_trace, "");
  }
}

}  // namespace
