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

// One fault at the halt when the brake sensor was not met on the way: behind
// the train, beyond the stop sensor, off the track; none when it was met, is
// the stop sensor itself, or sits at the stop sensor's very spot.
TEST(LayoutModel, AHaltWithoutItsBrakeSensorIsAFault) {
  const std::string plan = LINE + "[sensors.beside_stop]\nnumber = 5\npiece = \"line\"\nat = 150\n"
                                  "[sensors.past_stop]\nnumber = 6\npiece = \"line\"\nat = 151\n";
  struct row {
    uint8_t brake;
    bool missed;
  };
  for (const row& r : {row{3, true}, row{6, true}, row{4, true}, row{2, false}, row{1, false},
                       row{5, false}}) {
    model_run run(plan);
    ar_motor_on();
    ar_motor_run_until(20, 1, r.brake, 1);
    EXPECT_FALSE(ar_motor_next());
    std::vector<layout_event> missed;
    for (const layout_event& e : events) {
      if (e.kind == layout_event_kind::brake_missed) missed.push_back(e);
    }
    ASSERT_EQ(missed.size(), r.missed ? 1u : 0u) << int{r.brake};
    if (r.missed) {
      EXPECT_EQ(missed[0].id, r.brake);
      EXPECT_EQ(missed[0].at_um, 1'500'000);  // at the halt
      EXPECT_TRUE(layout_event_is_fault(missed[0].kind));
    }
  }
}

// A junction: `approach` (100 cm) into the turnout's common leg, `road_n`
// and `road_r` (100 cm each) off its legs to buffer stops; a sensor 80 cm
// along the approach. The train is 30 cm long.
const std::string JUNCTION = R"(
[sections.main]
track = 1
pieces = ["approach", "road_n", "road_r"]
[pieces.approach]
length = 100
start = "buffer"
end = "points.common"
[pieces.road_n]
length = 100
start = "points.normal"
end = "buffer"
[pieces.road_r]
length = 100
start = "points.reverse"
end = "buffer"
[turnouts.points]
number = 1
[sensors.approach_80]
number = 1
piece = "approach"
at = 80
)";

std::string junction_with_train(const std::string& piece, int at, const std::string& faces) {
  return JUNCTION + "[train]\npiece = \"" + piece + "\"\nat = " + std::to_string(at) +
         "\nfaces = \"" + faces + "\"\nlength = 30\n";
}

// A turnout is a point where its legs meet; the train is on it when that
// point lies between its contact and its tail (both included), the tail
// reaching back behind the way the train faces.
TEST(LayoutModel, ATurnoutMovedUnderTheStandingTrainIsAFault) {
  struct row {
    const char* piece;
    int at;
    const char* faces;
    int reverse;
    bool fault;
  };
  for (const row& r : {
           row{"road_n", 30, "end", 1, true},     // the tail right at the points
           row{"road_n", 31, "end", 1, false},    // the tail just clear of them
           row{"road_n", 10, "start", 1, false},  // facing the points, 10 cm short of them
           row{"road_n", 0, "start", 1, true},    // the contact right at the points
           row{"approach", 100, "end", 1, true},  // the contact at the points, from the other side
           row{"approach", 99, "end", 1, false},
           row{"road_n", 10, "end", 0, false},  // a throw to the way it is set moves nothing
       }) {
    model_run run(junction_with_train(r.piece, r.at, r.faces));
    if_turnout_action(1, r.reverse);
    EXPECT_EQ(run.saw(layout_event_kind::turnout_under_train), r.fault)
        << r.piece << " " << r.at << " " << r.faces;
  }
}

// The train running on after an `X` onto the turnout while its throw takes
// its time: 10 cm/s from 80 cm along the approach, 20 cm short of the points.
TEST(LayoutModel, ATrainRunningOntoATurnoutBeingThrownIsAFault) {
  for (const auto& [throw_s, fault] : {std::pair{"1.9", false}, std::pair{"2.0", true}}) {
    model_run run(junction_with_train("approach", 10, "end") + "[timing]\nturnout_throw = " +
                  throw_s + "\n");
    ar_motor_on();
    ar_motor_run_to(20, 1);
    EXPECT_FALSE(ar_motor_next());
    if_turnout_action(1, 1);
    EXPECT_EQ(run.saw(layout_event_kind::turnout_under_train), fault) << throw_s;
  }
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

// On the shipped reverse loop, with a train 30 cm long stopped with its
// contact 10 cm into the loop: reversing the main line shorts the gap under
// it; a train clear of the gap, or one whose tail ends right at it, changes
// the rule's answer at its edge. Reversing the main line while the train runs
// on it is a fault; while the train runs wholly in the loop it is not.
TEST(LayoutModel, DirectionsSetAgainstEachOtherUnderTheTrain) {
  const std::string plan = read_example("ato-reverse.layout.toml");
  auto into_loop = [](model_run&) {
    ar_track2_dir_set(0);
    ar_motor_on();
    ar_track1_dir_set(0);
    if_turnout_action(1, 0);
  };
  for (const auto& [length, shorts] : {std::pair{"10", true}, std::pair{"9.9", false}}) {
    std::string sized = plan;
    sized.replace(sized.find("[train]"), 7, std::string("[train]\nlength = ") + length);
    model_run run(sized);
    into_loop(run);
    ar_motor_run_until(16, 1, 3, 3);  // halts at loop_entrance, 10 cm into the loop
    EXPECT_FALSE(ar_motor_next());
    ar_track1_dir_set(1);
    EXPECT_EQ(run.saw(layout_event_kind::short_at_gap), shorts) << length;
    EXPECT_FALSE(run.saw(layout_event_kind::section_reversed));
  }
  struct row {
    int stay_tenths;  // after passing loop_entrance at 12 cm/s
    int track;
    layout_event_kind fault;
  };
  for (const row& r : {row{0, 1, layout_event_kind::short_at_gap},
                       row{30, 1, layout_event_kind::run_started},  // 36 cm on: clear of the gap
                       row{30, 2, layout_event_kind::section_reversed}}) {
    model_run run(plan);
    into_loop(run);
    ar_motor_run_to(24, 3);
    EXPECT_FALSE(ar_motor_next());
    if (r.stay_tenths != 0) ar_stay_abs_start(static_cast<uint8_t>(r.stay_tenths));
    (r.track == 1 ? ar_track1_dir_set : ar_track2_dir_set)(1);
    int faults = 0;
    for (const layout_event& e : events) faults += layout_event_is_fault(e.kind) ? 1 : 0;
    if (r.fault == layout_event_kind::run_started) {
      EXPECT_EQ(faults, 0) << r.stay_tenths;
    } else {
      EXPECT_EQ(faults, 1) << r.stay_tenths;
      EXPECT_TRUE(run.saw(r.fault)) << r.stay_tenths << " " << r.track;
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
        run.saw(layout_event_kind::against_turnout) || run.saw(layout_event_kind::never_arrives) ||
        run.saw(layout_event_kind::brake_missed) ||
        run.saw(layout_event_kind::turnout_under_train) ||
        run.saw(layout_event_kind::section_reversed))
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
