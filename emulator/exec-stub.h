// Actuator and sensor stubs: every actuator command becomes one numbered trace
// line, preceded by the direction monitor's lines.
#pragma once
#include <cstdint>

#include "control/hardware.h"

// Directions recorded by the stubs (0 normal, 1 reverse), read by the monitor.
struct exec_stub_directions {
  int32_t trackdir[2]{};
  int32_t turnout[TURNOUT_COUNT + 1]{};  // indexed by id; entry 0 unused
  bool operator==(const exec_stub_directions&) const = default;
};

// Prints the prefix of a trace line: the monitor lines, then "t (LINE n) ".
void pr_t();

// The number of trace lines so far (counted in every output mode).
uint64_t exec_stub_trace_count();

// Direction monitor: which directions are dumped before every trace line.
// Track is 1 or 2, turnout 1..TURNOUT_COUNT.
void monitor_track(int track);
void monitor_turnout(int id);
// Clears the monitor flags and the recorded directions.
void monitor_init();
// Prints the monitored directions, as they are before the next command.
void monitor_dump();

// What a sensor reads for the value its read drew (1 for an even value), and
// what about the value decided it, in words ("even", "odd").
struct exec_sensor_read {
  int reading;
  const char* because;
};
inline exec_sensor_read exec_stub_sensor_read(uint16_t drawn) {
  return (drawn & 1) == 0 ? exec_sensor_read{1, "even"} : exec_sensor_read{0, "odd"};
}
inline int exec_stub_sensor_reading(uint16_t drawn) { return exec_stub_sensor_read(drawn).reading; }
// Whether this sensor reads what its draw gives (exec_stub_sensor_read): every
// sensor without a layout model, and those an attached model leaves to the
// random source; a track sensor of the model reads where the train is.
bool exec_stub_sensor_drawn(uint8_t id);

exec_stub_directions exec_stub_save();
void exec_stub_restore(const exec_stub_directions& directions);

// What each trace line did, as data, for whoever draws a run: the kind of
// command, its numbers as the stub received them, the trace line's number and
// the script line it came from. Given in every output mode, discard included.
enum class exec_event_kind : uint8_t {
  motor_off,
  motor_on,
  track_dir,      // id: track 1 or 2; value[0]: 1 reverse
  run_until,      // value: speed step, deceleration, brake sensor, stop sensor
  run_to,         // value: speed step, sensor passed
  stay,           // value[0]: stay time
  stay_abs,       // value[0]: tenths of a second
  turnout,        // id; value[0]: 1 reverse
  accessory_off,  // id
  accessory_on,   // id
};
struct exec_event {
  exec_event_kind kind = exec_event_kind::motor_off;
  uint8_t id = 0;
  uint8_t value[4]{};
  uint64_t trace_line = 0;
  uint32_t script_line = 0;
};
using exec_stub_observer = void (*)(void* context, const exec_event& event);
// Sets this thread's observer (nullptr: none). exec_stub_reset removes it.
void exec_stub_observe(exec_stub_observer observer, void* context);

// Test-only: make if_turnout_action report that it did (or did not) perform.
void exec_stub_set_turnout_result(bool performed);
// Trace numbering, recorded directions and the monitor back to their start.
void exec_stub_reset();
