// The layout model: a point train moved along the track plan in 10 ms ticks.
#include "emulator/layout-model.h"

#include <utility>

namespace {

constexpr int64_t TICK_MS = 10;
constexpr int64_t TICKS_PER_S = 1000 / TICK_MS;

struct layout_model_thread {
  const layout_model* model = nullptr;
  layout_model_state s;
  int64_t clock_ms = 0;
  layout_model_observer observer = nullptr;
  void* observer_context = nullptr;
  // The turnout whose throw is under way (its index), or -1: a throw lasts
  // within one call, so this is never part of the saved state.
  int32_t throwing = -1;
};

thread_local constinit layout_model_thread run;

const layout_desc& desc() { return run.model->desc(); }

void note(layout_event_kind kind, uint8_t id = 0) {
  if (run.observer == nullptr) return;
  layout_event event;
  event.time_ms = run.clock_ms;
  event.kind = kind;
  event.id = id;
  event.piece = run.s.piece;
  event.at_um = run.s.at_um;
  run.observer(run.observer_context, event);
}

bool turnout_reversed(uint8_t number) {
  return ((run.s.turnout_reverse[number >> 6] >> (number & 63)) & 1) != 0;
}

// Which way a section's direction moves the train on one of its pieces.
int direction_on(int32_t piece) {
  const uint8_t track =
      desc()
          .sections[static_cast<size_t>(desc().pieces[static_cast<size_t>(piece)].section)]
          .number;
  return run.s.track_reverse[track - 1] != 0 ? -1 : 1;
}

bool moving(layout_motion motion) {
  return motion == layout_motion::running || motion == layout_motion::run_until ||
         motion == layout_motion::run_to;
}

uint8_t track_of(int32_t piece) {
  return desc()
      .sections[static_cast<size_t>(desc().pieces[static_cast<size_t>(piece)].section)]
      .number;
}

// Whether the sections on the two sides of a join drive a train across it
// the same way: leaving `from` by its end `left`, entering `to` by `entered`.
bool agree_across(int32_t from, layout_end left, int32_t to, layout_end entered) {
  const bool leaves = direction_on(from) == (left == layout_end::end ? 1 : -1);
  const bool enters = direction_on(to) == (entered == layout_end::start ? 1 : -1);
  return leaves == enters;
}

// What lies under the train: from its contact back along the track behind
// the way it faces, its length, ends included (a joint the contact or the
// tail stands on is under it). A turnout is a point at its legs' joint: the
// train is on it when that point lies within the train. Calls `joint` for
// each joint the train spans, in order from the contact back, with the
// turnout there (its index, or -1), the piece end left and the one entered.
template <typename Joint>
void under_train(Joint&& joint) {
  const layout_desc& d = desc();
  int32_t piece = run.s.piece;
  int64_t at = run.s.at_um;
  int back = run.s.faces == layout_end::end ? -1 : 1;
  // The contact right at the end it faces: the joint ahead is under it too.
  {
    const layout_piece& p = d.pieces[static_cast<size_t>(piece)];
    const layout_end ahead = back < 0 ? layout_end::end : layout_end::start;
    const layout_link& link = p.ends[static_cast<size_t>(ahead)];
    if (at == (back < 0 ? p.length_um : 0) && link.to == layout_link::kind::turnout)
      joint(link.index, piece, ahead, piece, ahead);
  }
  int64_t left = d.train_length_um;
  // A train longer than the whole plan covers it all after one round.
  for (size_t hops = 0; hops <= 2 * d.pieces.size() + 2; ++hops) {
    const layout_piece& p = d.pieces[static_cast<size_t>(piece)];
    const int64_t room = back < 0 ? at : p.length_um - at;
    if (left < room) return;
    left -= room;
    const layout_end leaving = back < 0 ? layout_end::start : layout_end::end;
    const layout_link& link = p.ends[static_cast<size_t>(leaving)];
    layout_link onto;
    int32_t turnout = -1;
    if (link.to == layout_link::kind::piece) {
      onto = link;
    } else if (link.to == layout_link::kind::turnout) {
      turnout = link.index;
      const layout_turnout& t = d.turnouts[static_cast<size_t>(link.index)];
      const auto leg = static_cast<layout_leg>(link.part);
      const layout_leg set = turnout_reversed(t.number) ? layout_leg::reverse : layout_leg::normal;
      onto = t.legs[static_cast<size_t>(leg == layout_leg::common ? set : layout_leg::common)];
    } else {
      return;  // a buffer stop: the train cannot reach past it
    }
    const auto entered = static_cast<layout_end>(onto.part);
    joint(turnout, piece, leaving, onto.index, entered);
    if (left == 0) return;
    piece = onto.index;
    at = entered == layout_end::start ? 0 : d.pieces[static_cast<size_t>(piece)].length_um;
    back = entered == layout_end::start ? 1 : -1;
  }
}

bool turnout_under_train(int32_t turnout) {
  bool on = false;
  under_train([&](int32_t t, int32_t, layout_end, int32_t, layout_end) { on = on || t == turnout; });
  return on;
}

// The track of a section the train stands across a gap into, set against
// the section on the other side; 0 when there is none.
uint8_t opposed_gap_under_train() {
  uint8_t track = 0;
  under_train([&](int32_t, int32_t from, layout_end left, int32_t to, layout_end entered) {
    if (track == 0 && track_of(from) != track_of(to) && !agree_across(from, left, to, entered))
      track = track_of(to);
  });
  return track;
}

bool section_under_train(uint8_t track) {
  bool on = track_of(run.s.piece) == track;
  under_train([&](int32_t, int32_t, layout_end, int32_t to, layout_end) {
    on = on || track_of(to) == track;
  });
  return on;
}

// Ends the run for good: the train stands where it is and the wait never ends.
void stall(layout_event_kind why, uint8_t id = 0) {
  run.s.motion = layout_motion::stalled;
  run.s.speed_um_s = 0;
  run.s.braking = false;
  note(why, id);
}

// The piece end the train goes on to from a piece end: through a join
// directly, or through a turnout as it is set. False when it cannot go on
// (the buffer stop, or a turnout met from the leg it is not set to), with
// the event already noted.
bool next_end(const layout_link& from, layout_link& onto) {
  if (from.to == layout_link::kind::buffer) {
    stall(layout_event_kind::buffer_stop);
    return false;
  }
  if (from.to == layout_link::kind::piece) {
    onto = from;
    return true;
  }
  const layout_turnout& t = desc().turnouts[static_cast<size_t>(from.index)];
  const auto leg = static_cast<layout_leg>(from.part);
  const layout_leg set = turnout_reversed(t.number) ? layout_leg::reverse : layout_leg::normal;
  if (leg == layout_leg::common) {
    onto = t.legs[static_cast<size_t>(set)];
    return true;
  }
  if (leg != set) {
    stall(layout_event_kind::against_turnout, t.number);
    return false;
  }
  onto = t.legs[static_cast<size_t>(layout_leg::common)];
  return true;
}

// Whether the run's brake sensor is where the train is: the stop sensor
// itself, or a sensor at the same spot (both are met at once).
bool brake_sensor_here() {
  if (run.s.brake_sensor == run.s.stop_sensor) return true;
  const int32_t index = run.model->track_sensor(run.s.brake_sensor);
  if (index < 0) return false;
  const layout_sensor& b = desc().sensors[static_cast<size_t>(index)];
  return b.piece == run.s.piece && b.at_um == run.s.at_um;
}

// What meeting one sensor does to the run; true when the train stops there.
bool meet(uint8_t number) {
  note(layout_event_kind::sensor_passed, number);
  if (run.s.motion == layout_motion::run_until && number == run.s.stop_sensor) {
    if (!run.s.braking && !brake_sensor_here()) note(layout_event_kind::brake_missed, run.s.brake_sensor);
    run.s.motion = layout_motion::standing;
    run.s.speed_um_s = 0;
    run.s.braking = false;
    run.s.travelled_um = 0;
    note(layout_event_kind::stopped, number);
    return true;
  }
  if (run.s.motion == layout_motion::run_until && number == run.s.brake_sensor && !run.s.braking) {
    run.s.braking = true;
    note(layout_event_kind::braking_started, number);
  }
  if (run.s.motion == layout_motion::run_to && number == run.s.stop_sensor) {
    run.s.motion = layout_motion::running;
    run.s.travelled_um = 0;
    note(layout_event_kind::passed_target, number);
    return true;
  }
  return false;
}

// The sensors of the current piece between two positions (the first included
// only when `inclusive`), in the order the train meets them, those at one
// spot in the order of the file; stops at the first that ends the movement.
// Returns true when the train must stop there.
bool meet_sensors(int64_t from_um, int64_t to_um, bool inclusive) {
  const int dir = to_um >= from_um ? 1 : -1;
  const int64_t span = (to_um - from_um) * dir;
  // Sensors are few per piece: find the nearest distance ahead, repeatedly.
  int64_t passed = inclusive ? -1 : 0;  // distances up to this one are behind
  for (;;) {
    int64_t nearest = -1;
    for (const layout_sensor& s : desc().sensors) {
      if (!s.on_track || s.piece != run.s.piece) continue;
      const int64_t d = (s.at_um - from_um) * dir;
      if (d > passed && d <= span && (nearest < 0 || d < nearest)) nearest = d;
    }
    if (nearest < 0) return false;
    run.s.at_um = from_um + dir * nearest;
    passed = nearest;
    for (const layout_sensor& s : desc().sensors) {
      if (s.on_track && s.piece == run.s.piece && s.at_um == run.s.at_um && meet(s.number))
        return true;
    }
  }
}

// Moves the train `distance` along the plan. Returns true when the movement
// ended early (at a run's sensor or a fault).
bool move(int64_t distance) {
  bool entering = false;
  while (distance > 0) {
    const layout_piece& p = desc().pieces[static_cast<size_t>(run.s.piece)];
    const int dir = direction_on(run.s.piece);
    const int64_t room = dir > 0 ? p.length_um - run.s.at_um : run.s.at_um;
    const int64_t step = distance < room ? distance : room;
    const int64_t from = run.s.at_um;
    const int64_t to = from + dir * step;
    if (meet_sensors(from, to, entering)) return true;
    run.s.at_um = to;
    distance -= step;
    run.s.travelled_um += step;
    if (distance == 0 && step < room) break;
    // At the piece's end: on to the next piece, unless something stops it.
    const layout_end leaving = dir > 0 ? layout_end::end : layout_end::start;
    layout_link onto;
    if (!next_end(p.ends[static_cast<size_t>(leaving)], onto)) return true;
    const int32_t next = onto.index;
    const auto entered = static_cast<layout_end>(onto.part);
    const int wanted = entered == layout_end::start ? 1 : -1;
    const int32_t was = run.s.piece;
    run.s.piece = next;
    if (direction_on(next) != wanted) {
      // The other section drives the other way: the wheels bridge the gap
      // between two opposed supplies.
      run.s.piece = was;
      stall(layout_event_kind::short_at_gap, track_of(next));
      return true;
    }
    run.s.at_um =
        entered == layout_end::start ? 0 : desc().pieces[static_cast<size_t>(next)].length_um;
    // End meets end (or start meets start): the plan's direction turns, so
    // the way the train faces turns with it.
    if (entered == leaving)
      run.s.faces = run.s.faces == layout_end::end ? layout_end::start : layout_end::end;
    entering = true;
    if (distance == 0) return meet_sensors(run.s.at_um, run.s.at_um, true);
  }
  return false;
}

// One tick of movement: the speed for this tick, then the distance.
bool tick() {
  run.clock_ms += TICK_MS;
  if (run.s.braking) {
    // Down to the creep speed, never up to it.
    const layout_braking& b = run.model->braking(run.s.profile);
    const int64_t slower = run.s.speed_um_s - b.deceleration_um_s2 / TICKS_PER_S;
    if (run.s.speed_um_s > b.creep_um_s)
      run.s.speed_um_s = slower > b.creep_um_s ? slower : b.creep_um_s;
  }
  const int64_t distance = run.s.speed_um_s / TICKS_PER_S;
  if (distance == 0) {
    // Below a micrometre a tick the train would never get anywhere.
    stall(layout_event_kind::no_speed, run.s.stop_sensor);
    return true;
  }
  return move(distance);
}

// Lets `ms` pass; a running train moves meanwhile.
void pass_time(int64_t ms) {
  if (!moving(run.s.motion) || run.s.speed_um_s == 0) {
    run.clock_ms += ms;
    return;
  }
  const int64_t end = run.clock_ms + ms;
  while (run.clock_ms + TICK_MS <= end && moving(run.s.motion)) {
    tick();
    // The train runs onto a turnout whose blades are still moving.
    if (run.throwing >= 0 && turnout_under_train(run.throwing)) {
      note(layout_event_kind::turnout_under_train, desc().turnouts[static_cast<size_t>(run.throwing)].number);
      run.throwing = -1;
    }
    if (run.s.motion == layout_motion::running && run.s.travelled_um > run.model->lost_after_um()) {
      run.s.travelled_um = 0;  // it runs on round; only a run waits for a sensor
    }
  }
  run.clock_ms = end;
}

void start_run(layout_motion motion, uint8_t step, uint8_t profile, uint8_t brake, uint8_t stop) {
  run.s.motion = motion;
  run.s.speed_step = step;
  run.s.profile = profile;
  run.s.brake_sensor = brake;
  run.s.stop_sensor = stop;
  run.s.braking = false;
  run.s.travelled_um = 0;
  run.s.speed_um_s = run.s.motor_on ? layout_speed_of(desc(), step) : 0;
  note(layout_event_kind::run_started, stop);
}

}  // namespace

layout_model::layout_model(layout_desc desc) : desc_(std::move(desc)) {
  for (int32_t& i : track_sensor_) i = -1;
  for (int32_t& i : turnout_) i = -1;
  for (size_t i = 0; i < desc_.sensors.size(); ++i) {
    if (desc_.sensors[i].on_track) track_sensor_[desc_.sensors[i].number] = static_cast<int32_t>(i);
  }
  for (size_t i = 0; i < desc_.turnouts.size(); ++i)
    turnout_[desc_.turnouts[i].number] = static_cast<int32_t>(i);
  for (size_t i = 0; i < desc_.sections.size(); ++i)
    track_[desc_.sections[i].number - 1] = static_cast<int32_t>(i);
  int64_t total = 0;
  for (const layout_piece& p : desc_.pieces) total += p.length_um;
  lost_after_um_ = 2 * total + 1'000'000;
}

const layout_braking& layout_model::braking(uint8_t number) const {
  for (const layout_braking& b : desc_.brakings) {
    if (b.number == number) return b;
  }
  return default_braking_;
}

bool layout_event_is_fault(layout_event_kind kind) {
  switch (kind) {
    case layout_event_kind::buffer_stop:
    case layout_event_kind::short_at_gap:
    case layout_event_kind::against_turnout:
    case layout_event_kind::never_arrives:
    case layout_event_kind::no_speed:
    case layout_event_kind::section_reversed:
    case layout_event_kind::brake_missed:
    case layout_event_kind::turnout_under_train:
      return true;
    case layout_event_kind::run_started:
    case layout_event_kind::sensor_passed:
    case layout_event_kind::braking_started:
    case layout_event_kind::stopped:
    case layout_event_kind::passed_target:
    case layout_event_kind::turnout_thrown:
    case layout_event_kind::halted:
      return false;
  }
  return false;
}

void layout_model_attach(const layout_model* model) {
  run.model = model;
  layout_model_reset();
}

const layout_model* layout_model_attached() { return run.model; }

void layout_model_observe(layout_model_observer observer, void* context) {
  run.observer = observer;
  run.observer_context = context;
}

void layout_model_reset() {
  run.s = {};
  run.clock_ms = 0;
  if (run.model == nullptr) return;
  run.s.attached = true;
  run.s.piece = desc().train_piece;
  run.s.at_um = desc().train_at_um;
  run.s.faces = desc().train_faces;
}

layout_model_state layout_model_save() { return run.s; }
void layout_model_restore(const layout_model_state& state) { run.s = state; }
int64_t layout_model_clock_ms() { return run.clock_ms; }

layout_train_place layout_model_train() {
  layout_train_place place;
  place.piece = run.s.piece;
  place.at_um = run.s.at_um;
  place.faces = run.s.faces;
  place.direction = run.model != nullptr ? direction_on(run.s.piece) : 1;
  place.motion = run.s.motion;
  return place;
}

void layout_model_motor(bool on) {
  const bool was_on = run.s.motor_on;
  run.s.motor_on = on;
  // Power back on with the train across a gap set against it.
  if (on && !was_on && run.s.motion != layout_motion::stalled) {
    if (const uint8_t gap = opposed_gap_under_train(); gap != 0) note(layout_event_kind::short_at_gap, gap);
  }
  if (!on && moving(run.s.motion)) {
    note(layout_event_kind::halted);
    run.s.speed_um_s = 0;
    run.s.braking = false;
    run.s.motion = run.s.motion == layout_motion::running ? layout_motion::standing : run.s.motion;
  }
}

void layout_model_track(int track, int reverse) {
  const uint8_t value = reverse != 0 ? 1 : 0;
  const bool changes = run.s.track_reverse[track - 1] != value;
  run.s.track_reverse[track - 1] = value;
  if (!changes || run.model->section_of_track(track) < 0) return;
  // A train across the gap now between opposed supplies shorts them, moving
  // or not, while the motor feeds the track. The fault is noted; where the
  // train goes on is past what a real layout would do.
  if (run.s.motor_on && run.s.motion != layout_motion::stalled) {
    if (const uint8_t gap = opposed_gap_under_train(); gap != 0) {
      note(layout_event_kind::short_at_gap, gap);
      return;
    }
  }
  if (moving(run.s.motion) && run.s.speed_um_s != 0 &&
      section_under_train(static_cast<uint8_t>(track))) {
    note(layout_event_kind::section_reversed, static_cast<uint8_t>(track));
  }
}

void layout_model_run_until(uint8_t speedstep, uint8_t decp, uint8_t sn_brake, uint8_t sn_stop) {
  start_run(layout_motion::run_until, speedstep, decp, sn_brake, sn_stop);
}

void layout_model_run_to(uint8_t speedstep, uint8_t sn_pass) {
  start_run(layout_motion::run_to, speedstep, 0, 0, sn_pass);
}

bool layout_model_motor_next() {
  const layout_motion waits = run.s.motion;
  if (waits == layout_motion::stalled) return true;
  if (waits != layout_motion::run_until && waits != layout_motion::run_to) return false;
  const uint8_t sensor = run.s.stop_sensor;
  if (run.s.speed_um_s == 0) {
    stall(layout_event_kind::no_speed, sensor);
    return true;
  }
  // A sensor not on the plan is never reached.
  if (run.model->track_sensor(sensor) < 0) {
    stall(layout_event_kind::never_arrives, sensor);
    return true;
  }
  while (run.s.motion == waits) {
    tick();
    if (run.s.motion == waits && run.s.travelled_um > run.model->lost_after_um()) {
      stall(layout_event_kind::never_arrives, sensor);
    }
  }
  return run.s.motion == layout_motion::stalled;
}

void layout_model_stay(int64_t ms) { pass_time(ms); }

void layout_model_stay_units(uint8_t units) { pass_time(units * desc().stay_unit_ms); }

void layout_model_turnout(uint8_t id, int reverse) {
  const int32_t index = run.model->turnout(id);
  if (index >= 0) {
    uint64_t& word = run.s.turnout_reverse[id >> 6];
    const uint64_t bit = uint64_t{1} << (id & 63);
    const uint64_t set = reverse != 0 ? word | bit : word & ~bit;
    // Only blades that change move; a throw to the way it is set is harmless.
    const bool moves = set != word;
    const bool under = moves && turnout_under_train(index);
    word = set;
    note(layout_event_kind::turnout_thrown, id);
    if (under) note(layout_event_kind::turnout_under_train, id);
    if (moves && !under) run.throwing = index;
  }
  pass_time(desc().turnout_throw_ms);
  run.throwing = -1;
}

int layout_model_sensor(uint8_t id) {
  const int32_t index = run.model->track_sensor(id);
  if (index < 0) return -1;
  const layout_sensor& s = desc().sensors[static_cast<size_t>(index)];
  return s.piece == run.s.piece && s.at_um == run.s.at_um ? 1 : 0;
}
