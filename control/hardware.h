// Hardware operations the controller's logic commands: motor, track directions
// and stays (ar_), turnouts, sensors and accessories (if_). On a desktop the
// emulator's stubs (emulator/exec-stub) implement them, each printing a trace line.
#pragma once
#include <cstdint>

// Turnouts of the layout; ids 1..21 have a recorded and monitorable direction.
inline constexpr int TURNOUT_COUNT = 21;

void ar_motor_off();
void ar_motor_on();
void ar_track1_dir_set(int reverse);
void ar_track2_dir_set(int reverse);
void ar_motor_run_until(uint8_t speedstep, uint8_t decp, uint8_t sn_brake, uint8_t sn_stop);
void ar_motor_run_to(uint8_t speedstep, uint8_t sn_pass);
// True while the last run is in progress; with the stubs every run ends at once.
bool ar_motor_next();
void ar_stay_start(uint8_t staytime);
void ar_stay_abs_start(uint8_t tenths);
// True while the stay lasts; with the stubs every stay ends at once.
bool ar_stay_next();

void if_turnout_init();
// Throws a turnout; ids above 21 are traced but not recorded. Returns true
// when the action was performed.
bool if_turnout_action(uint8_t id, int reverse);
// Reads a sensor: one draw of the random source, 1 when it is even.
int if_sensor_get(uint8_t id);
int if_accessary_off(uint8_t id);
int if_accessary_on(uint8_t id);
