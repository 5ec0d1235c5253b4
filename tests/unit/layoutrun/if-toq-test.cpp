// Turnout operation queue: capacity, pacing, refused actions, and the drain.
#include <gtest/gtest.h>

#include <string>

#include "control/if-toq.h"
#include "emulator/exec-stub.h"
#include "run-fixture.h"

namespace {

class TurnoutQueue : public RunFixture {};

// Calls if_toq_next(1) until the queue has performed one more action (or
// gave up), returning how many calls that took.
int calls_until_output(size_t before) {
  for (int calls = 1; calls <= 1000; ++calls) {
    if_toq_next(1);
    if (RunFixture::output().size() != before) return calls;
  }
  return -1;
}

std::string turnout_lines(int first, int last, const char* dir) {
  std::string text;
  for (int id = first, n = 1; id <= last; ++id, ++n)
    text += std::to_string(n) + " (LINE 0) TURNOUT #" + std::to_string(id) + " " + dir + "\n";
  return text;
}

TEST_F(TurnoutQueue, TwentySecondRequestIsLostAndTheRestKeepTheirOrder) {
  for (int id = 1; id <= 22; ++id) if_toq_set_normal(static_cast<uint8_t>(id));
  if_toq_drain();
  EXPECT_EQ(output(), turnout_lines(1, 21, "NORMAL"));
}

TEST_F(TurnoutQueue, SetAllFillsTheWholeQueue) {
  if_toq_set_all_reverse();
  if_toq_set_normal(1);  // no room left
  if_toq_drain();
  EXPECT_EQ(output(), turnout_lines(1, 21, "REVERSE"));
  EXPECT_TRUE(if_toq_is_done());
}

TEST_F(TurnoutQueue, RequestsAreNotMerged) {
  if_toq_set_reverse(3);
  if_toq_set_normal(3);
  if_toq_drain();
  EXPECT_EQ(output(), "1 (LINE 0) TURNOUT #3 REVERSE\n2 (LINE 0) TURNOUT #3 NORMAL\n");
  EXPECT_EQ(exec_stub_save().turnout[3], 0);
}

TEST_F(TurnoutQueue, EmptyQueueTimer) {
  if_toq_timer_set(5);
  EXPECT_EQ(if_toq_next(1), 1);
  EXPECT_EQ(if_toq_timer(), 6);
  if_toq_timer_set(100);
  EXPECT_EQ(if_toq_next(1), 0);
  EXPECT_EQ(if_toq_timer(), 100);
}

TEST_F(TurnoutQueue, EachActionWaitsForOneHundredCountingCalls) {
  if_toq_set_normal(1);
  if_toq_set_reverse(2);
  EXPECT_EQ(calls_until_output(0), 101);  // first request after start-up
  EXPECT_EQ(if_toq_timer(), 0);
  EXPECT_EQ(calls_until_output(output().size()), 101);
  EXPECT_TRUE(if_toq_is_done());
}

TEST_F(TurnoutQueue, RefusedActionIsDroppedWithoutRestartingTheTimer) {
  exec_stub_set_turnout_result(false);
  if_toq_set_normal(7);
  if_toq_set_normal(8);
  if_toq_timer_set(100);
  EXPECT_EQ(if_toq_next(1), 1);
  EXPECT_EQ(output(), "1 (LINE 0) TURNOUT #7 NORMAL\n");
  EXPECT_EQ(if_toq_timer(), 100);
  EXPECT_EQ(if_toq_next(1), 1);  // the next one goes at once
  EXPECT_TRUE(if_toq_is_done());
}

TEST_F(TurnoutQueue, TimerSumIsKeptTo16Bits) {
  if_toq_timer_set(99);
  if_toq_next(65535);
  EXPECT_EQ(if_toq_timer(), 98);
}

// The run loop's drain must leave exactly what single one-tick calls leave:
// the same trace, the same timer, for performed and refused actions alike.
TEST_F(TurnoutQueue, DrainEqualsOneTickCalls) {
  struct Step {
    int requests;
    bool performs;
  };
  const Step script[] = {{1, true}, {0, true}, {3, true}, {2, false}, {21, true}, {1, false}};
  std::string by_calls, by_drain;
  uint16_t timers_calls[6], timers_drain[6];
  for (int pass = 0; pass < 2; ++pass) {
    emu_run_reset();
    clear_output();
    uint8_t id = 1;
    int i = 0;
    for (const Step& step : script) {
      exec_stub_set_turnout_result(step.performs);
      for (int r = 0; r < step.requests; ++r) if_toq_set_reverse(id++);
      if (pass == 0) {
        while (!if_toq_is_done()) if_toq_next(1);
        timers_calls[i++] = if_toq_timer();
      } else {
        if_toq_drain();
        timers_drain[i++] = if_toq_timer();
      }
    }
    (pass == 0 ? by_calls : by_drain) = output();
  }
  EXPECT_EQ(by_drain, by_calls);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(timers_drain[i], timers_calls[i]) << "after step " << i;
}

}  // namespace
