// The layout model against an independent walk of the plan: on generated
// layouts and command sequences, every sensor reading, every run's end and
// the train's direction and facing the model gives are those of a walk that
// follows the plan piece by piece, by distance alone, with no clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "emulator/emu-out.h"
#include "emulator/emu-run.h"
#include "emulator/layout-model.h"
#include "layout/layout-file.h"
#include "layout-plan-gen.h"

namespace {

using layout_plan_gen::generate_plan;
using layout_plan_gen::pick;
using layout_plan_gen::rng;

// The walk: where the train is, by the plan alone.
struct walker {
  const layout_desc& d;
  int32_t piece;
  int64_t at;
  layout_end faces;
  int track_reverse[2]{};
  int turnout_reverse[3]{};  // by turnout number

  explicit walker(const layout_desc& desc)
      : d(desc), piece(desc.train_piece), at(desc.train_at_um), faces(desc.train_faces) {}

  int direction(int32_t p) const {
    return track_reverse[d.sections[static_cast<size_t>(d.pieces[static_cast<size_t>(p)].section)]
                             .number -
                         1] != 0
               ? -1
               : 1;
  }

  int reading(uint8_t number) const {
    for (const layout_sensor& s : d.sensors) {
      if (s.number == number) return s.piece == piece && s.at_um == at ? 1 : 0;
    }
    return -1;
  }

  // How many sensors the train can reach from here.
  int walk_to_any(int sensors) const {
    int reachable = 0;
    for (int s = 1; s <= sensors; ++s) {
      walker trial = *this;
      reachable += trial.walk_to(static_cast<uint8_t>(s)) ? 1 : 0;
    }
    return reachable;
  }

  // Follows the plan until the sensor is met; false when the train can
  // never get there (a buffer stop, a turnout against it, a gap between
  // opposed sections, or round and round).
  bool walk_to(uint8_t number) {
    std::set<std::pair<int32_t, int>> entered;
    bool inclusive = false;
    for (;;) {
      const int dir = direction(piece);
      for (const layout_sensor& s : d.sensors) {
        if (s.number != number || s.piece != piece) continue;
        const int64_t ahead = (s.at_um - at) * dir;
        if (ahead > 0 || (ahead == 0 && inclusive)) {
          at = s.at_um;
          return true;
        }
      }
      const layout_piece& p = d.pieces[static_cast<size_t>(piece)];
      const layout_end leaving = dir > 0 ? layout_end::end : layout_end::start;
      at = dir > 0 ? p.length_um : 0;
      layout_link next = p.ends[static_cast<size_t>(leaving)];
      if (next.to == layout_link::kind::buffer) return false;
      if (next.to == layout_link::kind::turnout) {
        const layout_turnout& t = d.turnouts[static_cast<size_t>(next.index)];
        const int set = turnout_reverse[t.number] != 0 ? 2 : 1;
        if (next.part == 0) {
          next = t.legs[set];
        } else if (next.part == set) {
          next = t.legs[0];
        } else {
          return false;
        }
      }
      const auto entering = static_cast<layout_end>(next.part);
      if (direction(next.index) != (entering == layout_end::start ? 1 : -1)) return false;
      if (!entered.insert({next.index, entering == layout_end::start ? 1 : -1}).second)
        return false;
      piece = next.index;
      at = entering == layout_end::start ? 0 : d.pieces[static_cast<size_t>(piece)].length_um;
      if (entering == leaving)
        faces = faces == layout_end::end ? layout_end::start : layout_end::end;
      inclusive = true;
    }
  }
};

TEST(LayoutCompare, ModelAgreesWithAWalkOfThePlan) {
  rng r(20261218);
  int runs = 0;
  int ended = 0;
  for (int plan = 0; plan < 400; ++plan) {
    int sensors = 0;
    int turnouts = 0;
    const std::string text = generate_plan(r, sensors, turnouts);
    const layout_file_result read = layout_file_parse(text, "generated.toml");
    ASSERT_TRUE(read.ok()) << text << read.errors[0].line << ": " << read.errors[0].message;
    const layout_model model(read.desc);
    emu_run_reset();
    emu_out_discard();
    layout_model_attach(&model);
    walker walk(read.desc);
    ar_motor_on();
    std::string script;
    for (int command = 0; command < 30; ++command) {
      const int what = pick(r, 0, 9);
      bool stalled = false;
      if (what <= 1) {
        const int track = pick(r, 1, 2);
        const int reverse = pick(r, 0, 1);
        script += "D " + std::to_string(track) + " " + std::to_string(reverse) + "; ";
        (track == 1 ? ar_track1_dir_set : ar_track2_dir_set)(reverse);
        walk.track_reverse[track - 1] = reverse;
      } else if (what <= 3) {
        const int id = pick(r, 1, 2);
        const int reverse = pick(r, 0, 1);
        script += "T " + std::to_string(id) + " " + std::to_string(reverse) + "; ";
        if_turnout_action(static_cast<uint8_t>(id), reverse);
        walk.turnout_reverse[id] = reverse;
      } else {
        // An `X` is followed at once by an `R`, as the scripts write them.
        const bool pass_first = what == 9;
        // Mostly a sensor the walk can reach, so that scripts go on; now and
        // then any sensor, so that runs also fail.
        auto target = [&](const walker& from) {
          std::vector<uint8_t> reachable;
          for (int s = 1; s <= sensors; ++s) {
            walker trial = from;
            if (trial.walk_to(static_cast<uint8_t>(s)))
              reachable.push_back(static_cast<uint8_t>(s));
          }
          if (reachable.empty() || pick(r, 0, 9) == 0)
            return static_cast<uint8_t>(pick(r, 1, sensors));
          return reachable[static_cast<size_t>(pick(r, 0, static_cast<int>(reachable.size()) - 1))];
        };
        // At the end of its line the train turns back first, as a script would.
        if (walk.walk_to_any(sensors) == 0) {
          const int track = read.desc
                                .sections[static_cast<size_t>(
                                    read.desc.pieces[static_cast<size_t>(walk.piece)].section)]
                                .number;
          const int reverse = walk.track_reverse[track - 1] != 0 ? 0 : 1;
          script += "D " + std::to_string(track) + " " + std::to_string(reverse) + "; ";
          (track == 1 ? ar_track1_dir_set : ar_track2_dir_set)(reverse);
          walk.track_reverse[track - 1] = reverse;
        }
        std::vector<uint8_t> targets;
        targets.push_back(target(walk));
        if (pass_first) {
          walker after = walk;
          after.walk_to(targets[0]);
          targets.push_back(target(after));
        }
        for (size_t i = 0; i < targets.size() && !stalled; ++i) {
          const uint8_t step = static_cast<uint8_t>(pick(r, 8, 40));
          const bool last = i + 1 == targets.size();
          script += std::string(last ? "R " : "X ") + std::to_string(step) + " " +
                    std::to_string(targets[i]) + "; ";
          if (last) {
            ar_motor_run_until(step, 1, static_cast<uint8_t>(pick(r, 1, sensors)), targets[i]);
          } else {
            ar_motor_run_to(step, targets[i]);
          }
          const bool arrives = walk.walk_to(targets[i]);
          ++runs;
          ASSERT_EQ(!ar_motor_next(), arrives) << text << script;
          ended += arrives ? 1 : 0;
          stalled = !arrives;
        }
      }
      if (stalled) break;  // the script waits for ever; where the train stands is the fault's
      const layout_train_place place = layout_model_train();
      ASSERT_EQ(std::tie(place.piece, place.at_um), std::tie(walk.piece, walk.at))
          << text << script;
      ASSERT_EQ(place.faces, walk.faces) << text << script;
      ASSERT_EQ(place.direction, walk.direction(walk.piece)) << text << script;
      for (int s = 1; s <= sensors; ++s) {
        ASSERT_EQ(if_sensor_get(static_cast<uint8_t>(s)), walk.reading(static_cast<uint8_t>(s)))
            << text << script << " sensor " << s;
      }
    }
    layout_model_attach(nullptr);
  }
  // The generated plans exercise both outcomes plentifully.
  EXPECT_GT(ended, 1000) << runs;
  EXPECT_GT(runs - ended, 200);
}

}  // namespace
