// Actuator and sensor stubs: every actuator command becomes one numbered trace line.
#include "emulator/exec-stub.h"

#include "control/random.h"
#include "emulator/emu-out.h"
#include "emulator/layout-model.h"
#include "script/script-read.h"

namespace {

struct exec_stub_state {
  // Trace line counter. Wider than the controller's counter so that a very
  // long run keeps counting upwards instead of overflowing.
  uint64_t t = 0;
  // What if_turnout_action reports; the desktop turnouts always perform.
  bool turnout_performs = true;
  exec_stub_directions dirs;
  // Whether any direction is monitored: most runs monitor none, and the dump
  // comes before every line.
  bool monitor_any = false;
  int32_t monitor_trackdir[2]{};
  int32_t monitor_turnout[TURNOUT_COUNT + 1]{};
  exec_stub_observer observer = nullptr;
  void* observer_context = nullptr;
};

thread_local constinit exec_stub_state stub;

// Counts a trace line and prints its prefix; false when the output is
// discarded, in which case the caller formats nothing either.
bool trace_begin() {
  if (emu_out_discarding()) {
    ++stub.t;
    return false;
  }
  pr_t();
  return true;
}

// Hands the trace line just counted to the observer, if there is one.
void observe(exec_event_kind kind, uint8_t id = 0, uint8_t a = 0, uint8_t b = 0, uint8_t c = 0,
             uint8_t d = 0) {
  if (stub.observer == nullptr) return;
  exec_event event;
  event.kind = kind;
  event.id = id;
  event.value[0] = a;
  event.value[1] = b;
  event.value[2] = c;
  event.value[3] = d;
  event.trace_line = stub.t;
  event.script_line = script_st().line;
  stub.observer(stub.observer_context, event);
}

void trace(const char* text) {
  if (!trace_begin()) return;
  emu_out_text(text);
  emu_out_line_end();
}

// " NAME=value" pieces of the run lines.
void trace_field(const char* name, uint8_t value) {
  emu_out_text(name);
  emu_out_uint(value);
}

const char* direction_name(int reverse) { return reverse ? "REVERSE" : "NORMAL"; }

void monitor_line(const char* what, int id, int32_t reverse) {
  emu_out_text("     * ");
  emu_out_text(what);
  if (id != 0) {
    emu_out_uint(static_cast<uint64_t>(id));
  }
  emu_out_text(" DIR=");
  emu_out_text(reverse != 0 ? "REVERSE" : "NORMAL");
  emu_out_line_end();
}

}  // namespace

void monitor_track(int track) {
  stub.monitor_trackdir[track - 1] = 1;
  stub.monitor_any = true;
}

void monitor_turnout(int id) {
  stub.monitor_turnout[id] = 1;
  stub.monitor_any = true;
}

void monitor_init() {
  stub.monitor_any = false;
  for (int32_t& flag : stub.monitor_trackdir) flag = 0;
  for (int32_t& flag : stub.monitor_turnout) flag = 0;
  stub.dirs = {};
}

void monitor_dump() {
  if (!stub.monitor_any) return;
  if (stub.monitor_trackdir[0] != 0) monitor_line("TRACK #1", 0, stub.dirs.trackdir[0]);
  if (stub.monitor_trackdir[1] != 0) monitor_line("TRACK #2", 0, stub.dirs.trackdir[1]);
  for (int id = 1; id <= TURNOUT_COUNT; ++id) {
    if (stub.monitor_turnout[id] != 0) monitor_line("TURNOUT #", id, stub.dirs.turnout[id]);
  }
}

void pr_t() {
  monitor_dump();
  ++stub.t;
  emu_out_uint(stub.t);
  emu_out_text(" (LINE ");
  emu_out_uint(script_st().line);
  emu_out_text(") ");
}

uint64_t exec_stub_trace_count() { return stub.t; }

void ar_motor_off() {
  trace("MOTOR OFF");
  observe(exec_event_kind::motor_off);
  if (layout_model_attached() != nullptr) layout_model_motor(false);
}
void ar_motor_on() {
  trace("MOTOR ON");
  observe(exec_event_kind::motor_on);
  if (layout_model_attached() != nullptr) layout_model_motor(true);
}

void ar_track1_dir_set(int reverse) {
  trace(reverse ? "TRACK #1 DIR=REVERSE" : "TRACK #1 DIR=NORMAL");
  stub.dirs.trackdir[0] = reverse ? 1 : 0;
  observe(exec_event_kind::track_dir, 1, reverse ? 1 : 0);
  if (layout_model_attached() != nullptr) layout_model_track(1, reverse);
}

void ar_track2_dir_set(int reverse) {
  trace(reverse ? "TRACK #2 DIR=REVERSE" : "TRACK #2 DIR=NORMAL");
  stub.dirs.trackdir[1] = reverse ? 1 : 0;
  observe(exec_event_kind::track_dir, 2, reverse ? 1 : 0);
  if (layout_model_attached() != nullptr) layout_model_track(2, reverse);
}

void ar_motor_run_until(uint8_t speedstep, uint8_t decp, uint8_t sn_brake, uint8_t sn_stop) {
  const bool shown = trace_begin();
  observe(exec_event_kind::run_until, 0, speedstep, decp, sn_brake, sn_stop);
  if (layout_model_attached() != nullptr) layout_model_run_until(speedstep, decp, sn_brake, sn_stop);
  if (!shown) return;
  trace_field("RUN-UNTIL SPEEDSTEP=", speedstep);
  trace_field(" DECPI=", decp);
  trace_field(" SNBRK=", sn_brake);
  trace_field(" SNSTOP=", sn_stop);
  emu_out_line_end();
}

void ar_motor_run_to(uint8_t speedstep, uint8_t sn_pass) {
  const bool shown = trace_begin();
  observe(exec_event_kind::run_to, 0, speedstep, sn_pass);
  if (layout_model_attached() != nullptr) layout_model_run_to(speedstep, sn_pass);
  if (!shown) return;
  trace_field("RUN-TO SPEEDSTEP=", speedstep);
  trace_field(" SNPASS=", sn_pass);
  emu_out_line_end();
}

// Without a layout every run has ended by its first poll.
bool ar_motor_next() { return layout_model_attached() != nullptr && layout_model_motor_next(); }

void ar_stay_start(uint8_t staytime) {
  const bool shown = trace_begin();
  observe(exec_event_kind::stay, 0, staytime);
  if (layout_model_attached() != nullptr) layout_model_stay_units(staytime);
  if (!shown) return;
  trace_field("STAY T=", staytime);
  emu_out_line_end();
}

void ar_stay_abs_start(uint8_t tenths) {
  const bool shown = trace_begin();
  observe(exec_event_kind::stay_abs, 0, tenths);
  if (layout_model_attached() != nullptr) layout_model_stay(int64_t{tenths} * 100);
  if (!shown) return;
  trace_field("STAY-ABS T=", tenths);
  // The time in seconds with one decimal, from the tenths themselves.
  emu_out_text("(=");
  emu_out_uint(tenths / 10);
  emu_out_char('.');
  emu_out_uint(tenths % 10);
  emu_out_text(" [SEC])");
  emu_out_line_end();
}

bool ar_stay_next() { return false; }

void if_turnout_init() {}

bool if_turnout_action(uint8_t id, int reverse) {
  if (trace_begin()) {
    trace_field("TURNOUT #", id);
    emu_out_char(' ');
    emu_out_text(direction_name(reverse));
    emu_out_line_end();
  }
  observe(exec_event_kind::turnout, id, reverse ? 1 : 0);
  if (layout_model_attached() != nullptr) layout_model_turnout(id, reverse);
  // Scripts may name any non-zero id; only the layout's turnouts are recorded.
  if (id >= 1 && id <= TURNOUT_COUNT) stub.dirs.turnout[id] = reverse ? 1 : 0;
  return stub.turnout_performs;
}

// A track sensor of an attached layout reads where the train is, after the
// same draw as any other sensor, so the draws of a run stay as they are.
int if_sensor_get(uint8_t id) {
  const int drawn = exec_stub_sensor_reading(random_get16());
  if (layout_model_attached() == nullptr) return drawn;
  const int on_track = layout_model_sensor(id);
  return on_track < 0 ? drawn : on_track;
}

bool exec_stub_sensor_drawn(uint8_t id) {
  return layout_model_attached() == nullptr || layout_model_attached()->track_sensor(id) < 0;
}

int if_accessary_off(uint8_t id) {
  if (trace_begin()) {
    trace_field("ACCESSARY-OFF AC=", id);
    emu_out_line_end();
  }
  observe(exec_event_kind::accessory_off, id);
  return 1;
}

int if_accessary_on(uint8_t id) {
  if (trace_begin()) {
    trace_field("ACCESSARY-ON AC=", id);
    emu_out_line_end();
  }
  observe(exec_event_kind::accessory_on, id);
  return 1;
}

exec_stub_directions exec_stub_save() { return stub.dirs; }
void exec_stub_restore(const exec_stub_directions& directions) { stub.dirs = directions; }

void exec_stub_observe(exec_stub_observer observer, void* context) {
  stub.observer = observer;
  stub.observer_context = context;
}

void exec_stub_set_turnout_result(bool performed) { stub.turnout_performs = performed; }

void exec_stub_reset() { stub = {}; }
