// The layout model: the controller's hardware as a train on a track plan.
// Attached to this thread's run, it decides what the track sensors read and
// when runs end, and gives stays and turnout throws their time; the trace
// lines stay as the stubs print them. With no model attached nothing
// changes: the stubs read every sensor from the random source and end every
// run and stay at once.
//
// The train is a point (the locomotive's contact) that moves in 10 ms ticks;
// the rest of it reaches back its length along the track behind the way it
// faces, through the turnouts as they are set (a turnout thrown under it is a
// fault, so their settings still show the way it came).
// On each piece it runs towards the piece's end while its section is set
// normal and towards its start while reversed, whichever way it faces; it
// crosses a join, a turnout leg or a gap into the other section, and turns
// round relative to the plan where a piece's end meets another's end (a
// reverse loop).
#pragma once
#include <cstdint>
#include <vector>

#include "emulator/layout-desc.h"

// A layout ready for runs: the description with the numbers the controller
// uses looked up once. Shared read-only by every thread that attaches it.
class layout_model {
 public:
  explicit layout_model(layout_desc desc);
  const layout_desc& desc() const { return desc_; }
  // The on-track sensor with this number, or -1 (off-track or not declared).
  int32_t track_sensor(uint8_t number) const { return track_sensor_[number]; }
  // The turnout with this number, or -1.
  int32_t turnout(uint8_t number) const { return turnout_[number]; }
  // The braking of this deceleration profile (the default one when undeclared).
  const layout_braking& braking(uint8_t number) const;
  // The section index (0 or 1 in desc().sections) of the controller's track, or -1.
  int32_t section_of_track(int track) const {
    return track >= 1 && track <= 2 ? track_[track - 1] : -1;
  }
  // Twice the length of all track plus one metre: a run longer than this
  // without reaching its sensor goes round for ever.
  int64_t lost_after_um() const { return lost_after_um_; }

 private:
  layout_desc desc_;
  int32_t track_sensor_[256];
  int32_t turnout_[256];
  int32_t track_[2]{-1, -1};
  layout_braking default_braking_;
  int64_t lost_after_um_ = 0;
};

// What the train is doing.
enum class layout_motion : uint8_t {
  standing,   // no run, or its run has ended at its stop sensor
  running,    // an `X` has passed its sensor: the train runs on, unwatched
  run_until,  // an `R` under way
  run_to,     // an `X` under way
  stalled,    // its run can never end: see the last event
};

// The model's part of a run's state (emu_run_state): everything that decides
// what the train does next. The clock is not part of it: two moments with the
// same state go on alike.
struct layout_model_state {
  bool attached = false;
  int32_t piece = 0;
  int64_t at_um = 0;
  layout_end faces = layout_end::end;
  layout_motion motion = layout_motion::standing;
  bool motor_on = false;
  bool braking = false;  // an `R` has passed its brake sensor
  uint8_t speed_step = 0;
  uint8_t profile = 0;
  uint8_t brake_sensor = 0;
  uint8_t stop_sensor = 0;  // `R`'s stop sensor, or `X`'s pass sensor
  int64_t speed_um_s = 0;
  int64_t travelled_um = 0;  // since the run began
  uint8_t track_reverse[2]{};
  uint64_t turnout_reverse[4]{};  // a bit per turnout number
  bool operator==(const layout_model_state&) const = default;
};

// What happened, when: for the run's picture and the findings.
enum class layout_event_kind : uint8_t {
  run_started,       // id: the sensor the run waits for
  sensor_passed,     // id: the sensor
  braking_started,   // id: the brake sensor
  stopped,           // id: the stop sensor the train halts at
  passed_target,     // id: the pass sensor of an `X`
  buffer_stop,       // the train ran into the buffer stop at the end of `piece`
  short_at_gap,      // id: a track; the train crossed into its section set
                     // against the other, or stands across the gap between
                     // them when a `D` (or `M 1`) sets them against each other
  against_turnout,   // id: the turnout the train met from a leg it is not set to
  never_arrives,     // id: the sensor; the train went round without reaching it
  no_speed,          // the run's speed is 0, or the motor is off
  section_reversed,  // id: the track, reversed while the running train is on it
  turnout_thrown,    // id: the turnout
  halted,            // the motor was switched off under the running train
  brake_missed,      // id: the brake sensor of an `R` that halted at its stop
                     // sensor without having passed it (unbraked)
  turnout_under_train,  // id: the turnout, moved while some of the train is on it
};
// Whether an event is a fault of the script on its layout (a finding), not
// only something that happened.
bool layout_event_is_fault(layout_event_kind kind);

struct layout_event {
  int64_t time_ms = 0;
  layout_event_kind kind = layout_event_kind::run_started;
  uint8_t id = 0;
  int32_t piece = 0;
  int64_t at_um = 0;
};
using layout_model_observer = void (*)(void* context, const layout_event& event);

// Attaches a model to this thread's runs (nullptr: none) and puts the train
// where it stands at power-on. emu_run_reset keeps the attachment and puts
// the train back.
void layout_model_attach(const layout_model* model);
const layout_model* layout_model_attached();
// Sets this thread's observer of events (nullptr: none).
void layout_model_observe(layout_model_observer observer, void* context);

// The power-on state of the attached model (or none); the clock back to 0.
void layout_model_reset();
layout_model_state layout_model_save();
void layout_model_restore(const layout_model_state& state);
// The time since power-on, in milliseconds (not part of the state).
int64_t layout_model_clock_ms();

// Where the train is, and which way it moves on its piece (+1 towards the
// piece's end, -1 towards its start) as its section's direction sets it.
struct layout_train_place {
  int32_t piece = 0;
  int64_t at_um = 0;
  layout_end faces = layout_end::end;
  int direction = 1;
  layout_motion motion = layout_motion::standing;
};
layout_train_place layout_model_train();

// The hooks the hardware stubs call while a model is attached.
void layout_model_motor(bool on);
void layout_model_track(int track, int reverse);
void layout_model_run_until(uint8_t speedstep, uint8_t decp, uint8_t sn_brake, uint8_t sn_stop);
void layout_model_run_to(uint8_t speedstep, uint8_t sn_pass);
// Lets time pass until the run ends; true while it goes on (for ever, once stalled).
bool layout_model_motor_next();
void layout_model_stay(int64_t ms);
void layout_model_stay_units(uint8_t units);
void layout_model_turnout(uint8_t id, int reverse);
// What a sensor reads: 0 or 1 for an on-track sensor, -1 for one the model
// leaves to the random source.
int layout_model_sensor(uint8_t id);
