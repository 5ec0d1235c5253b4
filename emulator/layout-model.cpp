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

// What meeting one sensor does to the run; true when the train stops there.
bool meet(uint8_t number) {
  note(layout_event_kind::sensor_passed, number);
  if (run.s.motion == layout_motion::run_until && number == run.s.stop_sensor) {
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
      stall(layout_event_kind::short_at_gap);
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
  run.s.motor_on = on;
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
  const int32_t section = run.model->section_of_track(track);
  if (changes && moving(run.s.motion) && run.s.speed_um_s != 0 &&
      desc().pieces[static_cast<size_t>(run.s.piece)].section == section) {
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
  if (run.model->turnout(id) >= 0) {
    uint64_t& word = run.s.turnout_reverse[id >> 6];
    const uint64_t bit = uint64_t{1} << (id & 63);
    word = reverse != 0 ? word | bit : word & ~bit;
    note(layout_event_kind::turnout_thrown, id);
  }
  pass_time(desc().turnout_throw_ms);
}

int layout_model_sensor(uint8_t id) {
  const int32_t index = run.model->track_sensor(id);
  if (index < 0) return -1;
  const layout_sensor& s = desc().sensors[static_cast<size_t>(index)];
  return s.piece == run.s.piece && s.at_um == run.s.at_um ? 1 : 0;
}
