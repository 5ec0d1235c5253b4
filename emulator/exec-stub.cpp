// Actuator and sensor stubs: every actuator command becomes one numbered trace line.
#include "emulator/exec-stub.h"

#include "control/random.h"
#include "emulator/emu-out.h"
#include "script/script-read.h"

int32_t state_trackdir[2];
int32_t state_turnout[TURNOUT_COUNT + 1];
int32_t monitor_trackdir[2];
int32_t monitor_turnout[TURNOUT_COUNT + 1];

namespace {

// Trace line counter. Wider than the controller's counter so that a very long
// run keeps counting upwards instead of overflowing.
uint64_t t = 0;

// What if_turnout_action reports; the desktop turnouts always perform.
bool turnout_performs = true;

void trace(const char* text) {
  pr_t();
  emu_out_text(text);
  emu_out_line_end();
}

// " NAME=value" pieces of the run lines.
void trace_field(const char* name, uint8_t value) {
  emu_out_text(name);
  emu_out_uint(value);
}

const char* direction_name(int reverse) { return reverse ? "REVERSE" : "NORMAL"; }

// Whether any direction is monitored, derived from the flags once the command
// line is read: most runs monitor none, and the dump comes before every line.
bool monitor_any = false;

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

void monitor_init() {
  monitor_any = false;
  monitor_trackdir[0] = monitor_trackdir[1] = 0;
  state_trackdir[0] = state_trackdir[1] = 0;
  for (int id = 1; id <= TURNOUT_COUNT; ++id) monitor_turnout[id] = state_turnout[id] = 0;
}

void monitor_ready() {
  monitor_any = monitor_trackdir[0] != 0 || monitor_trackdir[1] != 0;
  for (int id = 1; id <= TURNOUT_COUNT; ++id) monitor_any = monitor_any || monitor_turnout[id] != 0;
}

void monitor_dump() {
  if (!monitor_any) return;
  if (monitor_trackdir[0] != 0) monitor_line("TRACK #1", 0, state_trackdir[0]);
  if (monitor_trackdir[1] != 0) monitor_line("TRACK #2", 0, state_trackdir[1]);
  for (int id = 1; id <= TURNOUT_COUNT; ++id) {
    if (monitor_turnout[id] != 0) monitor_line("TURNOUT #", id, state_turnout[id]);
  }
}

void pr_t() {
  monitor_dump();
  ++t;
  emu_out_uint(t);
  emu_out_text(" (LINE ");
  emu_out_uint(script_st.line);
  emu_out_text(") ");
}

void ar_motor_off() { trace("MOTOR OFF"); }
void ar_motor_on() { trace("MOTOR ON"); }

void ar_track1_dir_set(int reverse) {
  trace(reverse ? "TRACK #1 DIR=REVERSE" : "TRACK #1 DIR=NORMAL");
  state_trackdir[0] = reverse ? 1 : 0;
}

void ar_track2_dir_set(int reverse) {
  trace(reverse ? "TRACK #2 DIR=REVERSE" : "TRACK #2 DIR=NORMAL");
  state_trackdir[1] = reverse ? 1 : 0;
}

void ar_motor_run_until(uint8_t speedstep, uint8_t decp, uint8_t sn_brake, uint8_t sn_stop) {
  pr_t();
  trace_field("RUN-UNTIL SPEEDSTEP=", speedstep);
  trace_field(" DECPI=", decp);
  trace_field(" SNBRK=", sn_brake);
  trace_field(" SNSTOP=", sn_stop);
  emu_out_line_end();
}

void ar_motor_run_to(uint8_t speedstep, uint8_t sn_pass) {
  pr_t();
  trace_field("RUN-TO SPEEDSTEP=", speedstep);
  trace_field(" SNPASS=", sn_pass);
  emu_out_line_end();
}

bool ar_motor_next() { return false; }

void ar_stay_start(uint8_t staytime) {
  pr_t();
  trace_field("STAY T=", staytime);
  emu_out_line_end();
}

void ar_stay_abs_start(uint8_t tenths) {
  pr_t();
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
  pr_t();
  trace_field("TURNOUT #", id);
  emu_out_char(' ');
  emu_out_text(direction_name(reverse));
  emu_out_line_end();
  // Scripts may name any non-zero id; only the layout's turnouts are recorded.
  if (id >= 1 && id <= TURNOUT_COUNT) state_turnout[id] = reverse ? 1 : 0;
  return turnout_performs;
}

int if_sensor_get(uint8_t) { return (random_get16() & 1) == 0 ? 1 : 0; }

int if_accessary_off(uint8_t id) {
  pr_t();
  trace_field("ACCESSARY-OFF AC=", id);
  emu_out_line_end();
  return 1;
}

int if_accessary_on(uint8_t id) {
  pr_t();
  trace_field("ACCESSARY-ON AC=", id);
  emu_out_line_end();
  return 1;
}

void exec_stub_set_turnout_result(bool performed) { turnout_performs = performed; }

void exec_stub_reset() {
  t = 0;
  turnout_performs = true;
  state_trackdir[0] = state_trackdir[1] = 0;
  for (int32_t& dir : state_turnout) dir = 0;
}
