// The layout model's rules, each on a small plan: runs end at their stop
// sensor after their time, sensors read where the train is, directions follow
// the sections, turnouts route the train, faults stall the run, stays and
// throws take their time, off-track sensors stay random, and the model's
// state takes part in saving, comparing and hashing a run.
#include "emulator/layout-model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/emu-out.h"
#include "emulator/emu-run.h"
#include "emulator/fatal-stub.h"
#include "layout/layout-file.h"

namespace {

layout_desc desc_of(const std::string& text) {
  const layout_file_result r = layout_file_parse(text, "plan.toml");
  std::string errors;
  for (const layout_file_error& e : r.errors)
    errors += layout_file_error_text("plan.toml", e) + "\n";
  EXPECT_TRUE(r.ok()) << errors;
  return r.desc;
}

std::string read_example(const std::string& name) {
  std::ifstream in(std::string(LAYOUT_EXAMPLES_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<layout_event> events;
void record(void*, const layout_event& event) { events.push_back(event); }

// A run on this thread with the model attached, its trace discarded.
struct model_run {
  layout_model model;
  explicit model_run(const std::string& text) : model(desc_of(text)) {
    emu_run_reset();
    emu_out_discard();
    layout_model_attach(&model);
    events.clear();
    layout_model_observe(record, nullptr);
  }
  ~model_run() {
    layout_model_observe(nullptr, nullptr);
    layout_model_attach(nullptr);
    emu_run_reset();
  }
  bool saw(layout_event_kind kind) const {
    for (const layout_event& e : events) {
      if (e.kind == kind) return true;
    }
    return false;
  }
};

// A straight line: 200 cm from a buffer stop to a buffer stop, the train at
// 20 cm facing the end. Sensors: 1 at 150 (stop), 2 at 100 (brake), 3 at 10.
const std::string LINE = R"(
[sections.main]
track = 1
pieces = ["line"]
[pieces.line]
length = 200
start = "buffer"
end = "buffer"
[sensors.stop]
number = 1
piece = "line"
at = 150
[sensors.brake]
number = 2
piece = "line"
at = 100
[sensors.behind]
number = 3
piece = "line"
at = 10
[sensors.button]
number = 4
off_track = true
[train]
piece = "line"
at = 20
)";

TEST(LayoutModel, RunEndsAtItsStopSensorAfterItsTime) {
  model_run run(LINE);
  ar_motor_on();
  ar_track1_dir_set(0);
  EXPECT_EQ(if_sensor_get(1), 0);
  ar_motor_run_until(20, 1, 2, 1);  // 10 cm/s by the default table
  EXPECT_FALSE(ar_motor_next());
  EXPECT_EQ(if_sensor_get(1), 1);
  EXPECT_EQ(if_sensor_get(2), 0);
  EXPECT_EQ(layout_model_train().at_um, 1'500'000);
  // 80 cm at 10 cm/s to the brake sensor (8 s); down to the creep speed of
  // 2 cm/s at 5 cm/s² (1.6 s, 9.6 cm); the other 40.4 cm at 2 cm/s (20.2 s).
  EXPECT_NEAR(static_cast<double>(layout_model_clock_ms()), 29'800.0, 50.0);
  ASSERT_GE(events.size(), 3u);
  EXPECT_TRUE(run.saw(layout_event_kind::braking_started));
  EXPECT_EQ(events.back().kind, layout_event_kind::stopped);
}

TEST(LayoutModel, StopSensorReachedBeforeBrakeSensorStopsUnbraked) {
  model_run run(LINE);
  ar_motor_on();
  ar_motor_run_until(20, 1, 3, 1);  // brake sensor 3 lies behind the train
  EXPECT_FALSE(ar_motor_next());
  EXPECT_FALSE(run.saw(layout_event_kind::braking_started));
  EXPECT_EQ(layout_model_clock_ms(), 13'000);  // 130 cm at 10 cm/s
}

TEST(LayoutModel, DirectionFollowsTheSection) {
  model_run run(LINE);
  ar_motor_on();
  ar_track1_dir_set(1);  // towards the start: sensor 3 is ahead, 1 behind
  ar_motor_run_to(20, 3);
  EXPECT_FALSE(ar_motor_next());
  EXPECT_EQ(layout_model_train().direction, -1);
  EXPECT_EQ(layout_model_train().at_um, 100'000);
  EXPECT_EQ(layout_model_train().faces, layout_end::end);  // it runs backwards
  EXPECT_EQ(layout_model_train().motion, layout_motion::running);
  // Running on: the next run to the stop sensor behind it ends at the buffer stop.
  ar_motor_run_until(20, 1, 2, 1);
  EXPECT_TRUE(ar_motor_next());
  EXPECT_TRUE(ar_motor_next());  // and never ends
  EXPECT_TRUE(run.saw(layout_event_kind::buffer_stop));
  EXPECT_EQ(layout_model_train().at_um, 0);
}

TEST(LayoutModel, ARunWithoutSpeedOrSensorNeverEnds) {
  {
    model_run run(LINE);
    ar_motor_run_until(20, 1, 2, 1);  // the motor is off
    EXPECT_TRUE(ar_motor_next());
    EXPECT_TRUE(run.saw(layout_event_kind::no_speed));
  }
  {
    model_run run(LINE + "[speeds]\n100 = 0.5\n");
    ar_motor_on();
    ar_motor_run_until(1, 1, 2, 1);  // 0.005 cm/s: too slow to move in a tick
    EXPECT_TRUE(ar_motor_next());
    EXPECT_TRUE(run.saw(layout_event_kind::no_speed));
    ar_motor_run_until(2, 1, 2, 1);  // 0.01 cm/s: slow, but it gets there
    EXPECT_FALSE(ar_motor_next());
  }
  {
    model_run run(LINE);
    ar_motor_on();
    ar_motor_run_until(20, 1, 2, 4);  // an off-track sensor is never passed
    EXPECT_TRUE(ar_motor_next());
    EXPECT_TRUE(run.saw(layout_event_kind::never_arrives));
  }
}

TEST(LayoutModel, StaysAndThrowsTakeTheirTime) {
  model_run run(LINE + "[timing]\nstay_unit = 0.5\nturnout_throw = 0.8\n");
  ar_stay_abs_start(15);
  EXPECT_FALSE(ar_stay_next());
  EXPECT_EQ(layout_model_clock_ms(), 1'500);
  ar_stay_start(4);
  EXPECT_EQ(layout_model_clock_ms(), 3'500);
  if_turnout_action(9, 1);  // not on the plan: the drive still takes its time
  EXPECT_EQ(layout_model_clock_ms(), 4'300);
  // A train that has passed its sensor runs on through a stay.
  ar_motor_on();
  ar_motor_run_to(20, 2);
  EXPECT_FALSE(ar_motor_next());
  EXPECT_EQ(layout_model_train().at_um, 1'000'000);
  ar_stay_abs_start(20);
  EXPECT_EQ(layout_model_train().at_um, 1'200'000);  // 2 s at 10 cm/s
  EXPECT_EQ(if_sensor_get(1), 0);
  ar_motor_off();
  EXPECT_TRUE(run.saw(layout_event_kind::halted));
  ar_stay_abs_start(20);
  EXPECT_EQ(layout_model_train().at_um, 1'200'000);
}

TEST(LayoutModel, OffTrackAndUndeclaredSensorsReadTheRandomSourceAsWithout) {
  std::vector<int> with;
  std::vector<int> without;
  for (bool attached : {true, false}) {
    model_run run(LINE);
    if (!attached) layout_model_attach(nullptr);
    emu_run_seed(1234);
    std::vector<int>& readings = attached ? with : without;
    for (int i = 0; i < 40; ++i) {
      readings.push_back(if_sensor_get(4));
      readings.push_back(if_sensor_get(77));
      if_sensor_get(1);  // a track sensor draws too, so the draws stay as they are
    }
    readings.push_back(random_get16());
  }
  EXPECT_EQ(with, without);
}

TEST(LayoutModel, TurnoutsRouteTheTrainAndATrailingTurnoutSetAgainstStalls) {
  const std::string oval = read_example("oval-crossing.layout.toml");
  {
    model_run run(oval);
    ar_motor_on();
    if_turnout_action(1, 1);  // station_in to road 2
    ar_motor_run_until(16, 1, 5, 6);
    EXPECT_FALSE(ar_motor_next());
    EXPECT_EQ(if_sensor_get(6), 1);
    EXPECT_EQ(if_sensor_get(4), 0);
    // From road 2 out through station_out, still set normal (road 1).
    ar_motor_run_to(16, 1);
    EXPECT_TRUE(ar_motor_next());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, layout_event_kind::against_turnout);
    EXPECT_EQ(events.back().id, 2);
  }
  {
    model_run run(oval);
    ar_motor_on();
    ar_motor_run_until(16, 1, 3, 4);  // round the oval back to road 1's stop
    EXPECT_FALSE(ar_motor_next());
    EXPECT_EQ(if_sensor_get(4), 1);
    EXPECT_EQ(layout_model_train().piece, 1);
  }
}

// The shipped reverse loop: the train leaves with the main line normal, turns
// in the loop and comes home with the main line reversed, facing the other
// way; without the main line's reversal it meets a gap with opposed supplies.
TEST(LayoutModel, AReverseLoopTurnsTheTrainAndAWrongDirectionShortsAtTheGap) {
  const std::string plan = read_example("ato-reverse.layout.toml");
  for (bool reverse_main : {true, false}) {
    model_run run(plan);
    ar_track2_dir_set(0);
    ar_motor_on();
    ar_track1_dir_set(0);
    if_turnout_action(1, 0);
    ar_motor_run_to(24, 3);
    EXPECT_FALSE(ar_motor_next());
    ar_motor_run_until(16, 1, 4, 5);
    EXPECT_FALSE(ar_motor_next());
    EXPECT_EQ(if_sensor_get(5), 1);
    ar_track1_dir_set(reverse_main ? 1 : 0);
    if_turnout_action(1, 1);
    ar_motor_run_until(24, 2, 2, 1);
    EXPECT_EQ(ar_motor_next(), !reverse_main) << reverse_main;
    if (reverse_main) {
      EXPECT_EQ(if_sensor_get(1), 1);
      EXPECT_EQ(layout_model_train().faces, layout_end::start);
      EXPECT_FALSE(run.saw(layout_event_kind::short_at_gap));
    } else {
      EXPECT_EQ(events.back().kind, layout_event_kind::short_at_gap);
    }
  }
}

// The example's own script under its layout: every cycle ends with the train
// at the station stop, and each takes time.
TEST(LayoutModel, ShippedScriptRunsHomeOnItsLayout) {
  for (const char* name : {"ato-reverse", "station-shuttle", "oval-crossing"}) {
    model_run run(read_example(std::string(name) + ".layout.toml"));
    const std::string script = std::string(LAYOUT_EXAMPLES_DIR) + "/" + name + ".txt";
    emu_run_load_file(script.c_str());
    emu_run_seed(7);
    emu_run_check();
    emu_run_start();
    const uint8_t home_sensor = std::string(name) == "oval-crossing" ? 0 : 1;
    int homes = 0;
    int64_t last = -1;
    for (int step = 0; step < 5000 && homes < 6; ++step) {
      if (emu_run_pattern_state() == FSM_HOME) {
        ++homes;
        if (home_sensor != 0) {
          EXPECT_EQ(layout_model_sensor(home_sensor), 1) << name << " home " << homes;
        }
        EXPECT_GT(layout_model_clock_ms(), last) << name;
        last = layout_model_clock_ms();
      }
      emu_run_step();
    }
    EXPECT_EQ(homes, 6) << name;
    EXPECT_FALSE(
        run.saw(layout_event_kind::buffer_stop) || run.saw(layout_event_kind::short_at_gap) ||
        run.saw(layout_event_kind::against_turnout) || run.saw(layout_event_kind::never_arrives))
        << name;
  }
}

TEST(LayoutModel, StateIsSavedRestoredComparedAndHashed) {
  model_run run(LINE);
  ar_motor_on();
  emu_run_state start;
  emu_run_save(start);
  EXPECT_TRUE(start.model.attached);
  ar_motor_run_until(20, 1, 2, 1);
  EXPECT_FALSE(ar_motor_next());
  emu_run_state there;
  emu_run_save(there);
  EXPECT_NE(start, there);
  EXPECT_NE(emu_run_hash(start), emu_run_hash(there));
  emu_run_restore(start);
  EXPECT_EQ(if_sensor_get(1), 0);
  EXPECT_EQ(layout_model_train().at_um, 200'000);
  // The same run from the same state comes to the same state.
  ar_motor_run_until(20, 1, 2, 1);
  EXPECT_FALSE(ar_motor_next());
  emu_run_state again;
  emu_run_save(again);
  again.random = there.random;
  EXPECT_EQ(again, there);
  EXPECT_EQ(emu_run_hash(again), emu_run_hash(there));
  // Each member of the train's state counts in the hash.
  emu_run_state moved = there;
  moved.model.at_um += 1;
  EXPECT_NE(emu_run_hash(moved), emu_run_hash(there));
  moved = there;
  moved.model.faces = layout_end::start;
  EXPECT_NE(emu_run_hash(moved), emu_run_hash(there));
  moved = there;
  moved.model.turnout_reverse[3] = 1;
  EXPECT_NE(emu_run_hash(moved), emu_run_hash(there));
  // A reset puts the train back where it stood at power-on.
  emu_run_reset();
  EXPECT_EQ(layout_model_train().at_um, 200'000);
  EXPECT_EQ(layout_model_clock_ms(), 0);
}

TEST(LayoutModel, WithoutAModelNothingChanges) {
  emu_run_reset();
  emu_out_discard();
  emu_run_state state;
  emu_run_save(state);
  EXPECT_EQ(state.model, layout_model_state{});
  ar_motor_run_until(20, 1, 2, 1);
  EXPECT_FALSE(ar_motor_next());
  EXPECT_FALSE(ar_stay_next());
}

}  // namespace
