// The layout model against an independent walk of the plan: on generated
// layouts and command sequences, every sensor reading, every run's end and
// the train's direction and facing the model gives are those of a walk that
// follows the plan piece by piece, by distance alone, with no clock; and the
// faults the model raises on the way (a run that halts unbraked, a turnout
// moved under the train, a direction that sets the sections against each
// other under a train across their gap) are those the walk predicts.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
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
  int64_t went = 0;          // how far the last walk_to went
  int shorted = 0;           // the track whose section it ran into set against it, if so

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

  // Whether an `R` from here halts at `stop` without having met `brake`
  // before it or at the same spot.
  bool halts_unbraked(uint8_t brake, uint8_t stop) const {
    if (brake == stop) return false;
    walker to_stop = *this;
    walker to_brake = *this;
    if (!to_stop.walk_to(stop)) return false;
    return !to_brake.walk_to(brake) || to_brake.went > to_stop.went;
  }

  // A joint under the train: the turnout there (its number, or 0) and the
  // two piece ends it joins.
  struct joint {
    int turnout = 0;
    int32_t a = 0;
    layout_end a_end = layout_end::start;
    int32_t b = 0;
    layout_end b_end = layout_end::start;
  };

  // The joints from the contact back over the train's length, both ends
  // included, through the turnouts as they stand now.
  std::vector<joint> under() const {
    std::vector<joint> out;
    const layout_piece& front = d.pieces[static_cast<size_t>(piece)];
    const layout_link& ahead = front.ends[static_cast<size_t>(faces)];
    if (at == (faces == layout_end::end ? front.length_um : 0) &&
        ahead.to == layout_link::kind::turnout) {
      out.push_back({d.turnouts[static_cast<size_t>(ahead.index)].number, piece, faces, piece, faces});
    }
    int32_t p = piece;
    int64_t pos = at;
    layout_end tail_side = faces == layout_end::end ? layout_end::start : layout_end::end;
    int64_t reach = d.train_length_um;
    for (int hop = 0; hop < 64; ++hop) {
      const int64_t length = d.pieces[static_cast<size_t>(p)].length_um;
      const int64_t to_joint = tail_side == layout_end::start ? pos : length - pos;
      if (to_joint > reach) break;
      reach -= to_joint;
      layout_link next = d.pieces[static_cast<size_t>(p)].ends[static_cast<size_t>(tail_side)];
      if (next.to == layout_link::kind::buffer) break;
      int number = 0;
      if (next.to == layout_link::kind::turnout) {
        const layout_turnout& t = d.turnouts[static_cast<size_t>(next.index)];
        number = t.number;
        next = t.legs[next.part != 0 ? 0 : (turnout_reverse[t.number] != 0 ? 2 : 1)];
      }
      const auto entered = static_cast<layout_end>(next.part);
      out.push_back({number, p, tail_side, next.index, entered});
      if (reach == 0) break;
      p = next.index;
      pos = entered == layout_end::start ? 0 : d.pieces[static_cast<size_t>(p)].length_um;
      tail_side = entered == layout_end::start ? layout_end::end : layout_end::start;
    }
    return out;
  }

  bool on_turnout(int number) const {
    for (const joint& j : under()) {
      if (j.turnout == number) return true;
    }
    return false;
  }

  int track_of(int32_t p) const {
    return d.sections[static_cast<size_t>(d.pieces[static_cast<size_t>(p)].section)].number;
  }

  // The track beyond the first gap under the train whose two sections would
  // drive a train across it opposite ways; 0 when there is none.
  int opposed_gap() const {
    for (const joint& j : under()) {
      if (track_of(j.a) == track_of(j.b)) continue;
      const int out_of_a = direction(j.a) * (j.a_end == layout_end::end ? 1 : -1);
      const int into_b = direction(j.b) * (j.b_end == layout_end::start ? 1 : -1);
      if (out_of_a != into_b) return track_of(j.b);
    }
    return 0;
  }

  // Follows the plan until the sensor is met; false when the train can
  // never get there (a buffer stop, a turnout against it, a gap between
  // opposed sections, or round and round).
  bool walk_to(uint8_t number) {
    went = 0;
    shorted = 0;
    std::set<std::pair<int32_t, int>> entered;
    bool inclusive = false;
    for (;;) {
      const int dir = direction(piece);
      for (const layout_sensor& s : d.sensors) {
        if (s.number != number || s.piece != piece) continue;
        const int64_t ahead = (s.at_um - at) * dir;
        if (ahead > 0 || (ahead == 0 && inclusive)) {
          went += ahead;
          at = s.at_um;
          return true;
        }
      }
      const layout_piece& p = d.pieces[static_cast<size_t>(piece)];
      const layout_end leaving = dir > 0 ? layout_end::end : layout_end::start;
      went += dir > 0 ? p.length_um - at : at;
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
      if (direction(next.index) != (entering == layout_end::start ? 1 : -1)) {
        shorted = track_of(next.index);
        return false;
      }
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

// The faults the comparison predicts, as the model notes them.
using fault = std::pair<layout_event_kind, int>;
std::vector<fault> faults;
void record_fault(void*, const layout_event& e) {
  if (e.kind == layout_event_kind::brake_missed || e.kind == layout_event_kind::turnout_under_train ||
      e.kind == layout_event_kind::short_at_gap || e.kind == layout_event_kind::section_reversed)
    faults.emplace_back(e.kind, e.id);
}

TEST(LayoutCompare, ModelAgreesWithAWalkOfThePlan) {
  rng r(20261218);
  int runs = 0;
  int ended = 0;
  std::map<layout_event_kind, int> seen;
  for (int plan = 0; plan < 400; ++plan) {
    int sensors = 0;
    int turnouts = 0;
    const std::string text = generate_plan(r, sensors, turnouts, true);
    const layout_file_result read = layout_file_parse(text, "generated.toml");
    ASSERT_TRUE(read.ok()) << text << read.errors[0].line << ": " << read.errors[0].message;
    const layout_model model(read.desc);
    emu_run_reset();
    emu_out_discard();
    layout_model_attach(&model);
    layout_model_observe(record_fault, nullptr);
    walker walk(read.desc);
    ar_motor_on();
    // Sets a track's direction, and what the walk expects of it.
    auto direct = [&](int track, int reverse, std::vector<fault>& expected) {
      const bool changes = walk.track_reverse[track - 1] != reverse;
      (track == 1 ? ar_track1_dir_set : ar_track2_dir_set)(reverse);
      walk.track_reverse[track - 1] = reverse;
      if (changes && walk.opposed_gap() != 0)
        expected.emplace_back(layout_event_kind::short_at_gap, walk.opposed_gap());
    };
    std::string script;
    for (int command = 0; command < 30; ++command) {
      const int what = pick(r, 0, 9);
      bool stalled = false;
      faults.clear();
      std::vector<fault> expected;
      if (what <= 1) {
        const int track = pick(r, 1, 2);
        const int reverse = pick(r, 0, 1);
        script += "D " + std::to_string(track) + " " + std::to_string(reverse) + "; ";
        direct(track, reverse, expected);
      } else if (what <= 3) {
        const int id = pick(r, 1, 2);
        const int reverse = pick(r, 0, 1);
        script += "T " + std::to_string(id) + " " + std::to_string(reverse) + "; ";
        bool on_plan = false;
        for (const layout_turnout& t : read.desc.turnouts) on_plan = on_plan || t.number == id;
        if (on_plan && walk.turnout_reverse[id] != reverse && walk.on_turnout(id))
          expected.emplace_back(layout_event_kind::turnout_under_train, id);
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
          direct(track, reverse, expected);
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
            const auto brake = static_cast<uint8_t>(pick(r, 1, sensors));
            if (walk.halts_unbraked(brake, targets[i]))
              expected.emplace_back(layout_event_kind::brake_missed, brake);
            ar_motor_run_until(step, 1, brake, targets[i]);
          } else {
            ar_motor_run_to(step, targets[i]);
          }
          const bool arrives = walk.walk_to(targets[i]);
          if (walk.shorted != 0) expected.emplace_back(layout_event_kind::short_at_gap, walk.shorted);
          ++runs;
          ASSERT_EQ(!ar_motor_next(), arrives) << text << script;
          ended += arrives ? 1 : 0;
          stalled = !arrives;
        }
      }
      ASSERT_EQ(faults, expected) << text << script;
      for (const fault& f : faults) ++seen[f.first];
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
    layout_model_observe(nullptr, nullptr);
    layout_model_attach(nullptr);
  }
  // The generated plans exercise both outcomes plentifully.
  EXPECT_GT(ended, 1000) << runs;
  EXPECT_GT(runs - ended, 200);
  // And each fault the walk predicts, both ways round.
  EXPECT_GT(seen[layout_event_kind::brake_missed], 300);
  EXPECT_GT(seen[layout_event_kind::turnout_under_train], 20);
  EXPECT_GT(seen[layout_event_kind::short_at_gap], 50);
}

}  // namespace
