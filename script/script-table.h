// The script language's statements and what the engine does with each kind
// of record: each statement's letter, the kind of line the reader records for
// it, its parameters with their range rules, how a user writes it; and for
// every kind, where a run goes on from such a line, the draw of the random
// source a step from it makes and the interpreter's step. The line reader
// checks lines by these tables and the interpreter carries records out by
// them; the companions (checker, sweep, editors) read them instead of keeping
// lists of their own.
#pragma once
#include <cstdint>

#include "script/script-exec.h"
#include "script/script-read.h"

// The draw of the random source that one interpreter step makes.
enum class script_draw : uint8_t {
  none,    // no draw
  chance,  // '?': one draw, below the probability's threshold jumps (none when certain)
  sensor,  // '$': the sensor read draws once; the reading decides the jump
  poll,    // waiting for the motor R or X set running: every poll draws once, unused
};

// Where a run can go on from a line of this kind, as pass 2 and the
// interpreter take it: a label line is where jumps come in; J, '?' and '$'
// can go on at the label they name; every line but J goes on at the next
// line when carried out ('/' ends the reading and goes nowhere).
struct script_flow {
  bool entered = false;   // jumps come in here
  bool to_label = false;  // it can go on at its label (param[0])
  bool to_next = true;    // it can go on at the next line
};

// What the engine does with a record of one kind (a kind of line, or one of
// the interpreter's own states).
struct script_behaviour {
  script_flow flow;            // where a run goes on from a line of this kind
  script_draw draw;            // the draw a step from it makes (a certain '?': none, see below)
  script_step_fn step;         // the interpreter's step from it
};

namespace script_flows {
inline constexpr script_flow go_on{};                      // to the next line
inline constexpr script_flow entry{true, false, true};     // a label: jumps come in
inline constexpr script_flow jump{false, true, false};     // J: always to its label
inline constexpr script_flow branch{false, true, true};    // '?', '$': to its label or on
inline constexpr script_flow end{false, false, false};     // '/': the reading stops
}  // namespace script_flows

// The range rule of one parameter letter: the value must lie in low..high.
// message is what the reader reports for a value outside (nullptr: any value
// of the byte is taken); a label (L) also shows the value and must be defined.
struct script_param_rule {
  char letter;
  uint8_t low, high;
  const char* message;
  bool shows_value;   // the message ends in ": value"
  const char* name;   // what the parameter is, as a user reads it
  // A value outside, as the checker words it: %s the value, %l and %h low
  // and high, %t the controller's turnouts (nullptr with message).
  const char* range_words;
};

inline constexpr script_param_rule script_param_rules[] = {
    {'L', 0, SCRIPT_LABELS - 1, "LABEL OUT OF RANGE", true, "label",
     "label %s is out of range (%l..%h)"},
    {'X', 0, SCRIPT_PROB_CERTAIN, "PROBABILITY OUT OF RANGE", false, "probability in tenths",
     "probability %s is out of range (%l..%h tenths)"},
    {'D', 1, 255, "ILLEGAL DECP ID", false, "deceleration profile",
     "DECP id %s is not allowed (%l..%h)"},
    {'N', 1, 255, "SENSOR ID OUT OF RANGE", false, "sensor",
     "sensor %s does not exist (%l..%h)"},
    {'T', 1, 2, "ILLEGAL TRACK ID", false, "track",
     "track %s does not exist (%l or %h)"},
    {'P', 1, 255, "ILLEGAL TURNOUT ID", false, "turnout",
     "turnout %s does not exist (%l..%t)"},
    {'R', 1, 2, "ILLEGAL DIRECTION", false, "direction (1 normal, 2 reverse)",
     "direction %s is neither %l (normal) nor %h (reverse)"},
    {'B', 0, 1, "BOOLEAN VALUE OUT OF RANGE", false, "0 or 1",
     "value %s is neither %l (off) nor %h (on)"},
    {'Z', 0, 32, "STAYTIME (RELATIVE) VALUE OUT OF RANGE", false, "stay units",
     "stay time %s is out of range (%l..%h)"},
    {'W', 0, 200, "STAYTIME (ABSOLUTE) VALUE OUT OF RANGE", false, "stay time in tenths of a second",
     "stay time %s is out of range (%l..%h tenths of a second)"},
    {'S', 0, 255, nullptr, false, "speed step", nullptr},
    {'A', 0, 255, nullptr, false, "accessory", nullptr},
};

// The most parameters a statement takes.
inline constexpr int SCRIPT_PARAMS_MAX = 4;

struct script_statement {
  char letter;
  int32_t kind;        // SCRIPT_JUMP, SCRIPT_JUMP_RANDOM, ... as script_read records it
  const char* params;  // one parameter letter (script_param_rules) per parameter, in order
  const char* usage;   // the statement as a user writes it
  script_behaviour does;
  const char* summary;                            // what it does, in words
  const char* param_names[SCRIPT_PARAMS_MAX];     // what each parameter means here, in order
};

inline constexpr script_statement script_statements[] = {
    {'J', SCRIPT_JUMP, "L", "J label",
     {script_flows::jump, script_draw::none, script_steps::jump},
     "jump: go on at a label", {"to label"}},
    {'?', SCRIPT_JUMP_RANDOM, "LX", "? label tenths",
     {script_flows::branch, script_draw::chance, script_steps::chance_jump},
     "random jump: jump to a label with a probability in tenths (0 never, 10 always), else go on",
     {"to label", "probability in tenths"}},
    {'$', SCRIPT_JUMP_SENSOR, "LNB", "$ label sensor 0|1",
     {script_flows::branch, script_draw::sensor, script_steps::sensor_jump},
     "sensor jump: read a sensor and jump to a label when it reads 0 or 1 as given, else go on",
     {"to label", "sensor", "when it reads"}},
    {'M', SCRIPT_MOTOR, "B", "M 0|1",
     {script_flows::go_on, script_draw::none, script_steps::motor},
     "motor: switch the motor power off or on", {"on (1) or off (0)"}},
    {'D', SCRIPT_TRACK, "TR", "D track direction",
     {script_flows::go_on, script_draw::none, script_steps::track},
     "track direction: set the direction of track section 1 or 2",
     {"track", "direction (1 normal, 2 reverse)"}},
    {'T', SCRIPT_TURNOUT, "PR", "T turnout direction",
     {script_flows::go_on, script_draw::none, script_steps::turnout},
     "turnout: queue a turnout to be thrown; the script goes on at once (U waits for the queue)",
     {"turnout", "direction (1 normal, 2 reverse)"}},
    {'U', SCRIPT_TURNOUT_WAIT, "", "U",
     {script_flows::go_on, script_draw::none, script_steps::turnout_wait},
     "turnout wait: wait until every queued turnout has been thrown", {}},
    {'R', SCRIPT_RUN_UNTIL, "SDNN", "R speed decp brake-sensor stop-sensor",
     {script_flows::go_on, script_draw::none, script_steps::run_until},
     "run-until: run the train, brake at one sensor and stop at another; the script waits until "
     "it stands",
     {"speed step", "deceleration profile", "brake at sensor", "stop at sensor"}},
    {'X', SCRIPT_RUN_TO, "SN", "X speed sensor",
     {script_flows::go_on, script_draw::none, script_steps::run_to},
     "run-to: run the train and go on once it passes a sensor; the train keeps running",
     {"speed step", "pass sensor"}},
    {'A', SCRIPT_ACCESSORY, "AB", "A accessory 0|1",
     {script_flows::go_on, script_draw::none, script_steps::accessory},
     "accessory: switch an accessory off or on", {"accessory", "on (1) or off (0)"}},
    {'S', SCRIPT_STAY, "Z", "S time",
     {script_flows::go_on, script_draw::none, script_steps::stay},
     "stay: wait a relative time in the controller's own stay units, 0 to 32 (not seconds: Z "
     "waits in tenths of a second)",
     {"stay units"}},
    {'Z', SCRIPT_STAY_ABS, "W", "Z tenths",
     {script_flows::go_on, script_draw::none, script_steps::stay_abs},
     "stay (absolute): wait a number of tenths of a second, 0 to 200 (up to 20 s)",
     {"tenths of a second"}},
};

// The statement written with this letter, or nullptr ('#' included).
constexpr const script_statement* script_statement_of(int letter) {
  for (const script_statement& s : script_statements) {
    if (s.letter == letter) return &s;
  }
  return nullptr;
}

// The statement the reader records as this kind of line, or nullptr.
constexpr const script_statement* script_statement_of_kind(int32_t kind) {
  for (const script_statement& s : script_statements) {
    if (s.kind == kind) return &s;
  }
  return nullptr;
}

// The rule of a parameter letter, or nullptr.
constexpr const script_param_rule* script_param_rule_of(char letter) {
  for (const script_param_rule& r : script_param_rules) {
    if (r.letter == letter) return &r;
  }
  return nullptr;
}

// The kinds of record that are no statement: the other kinds of line and the
// interpreter's own states.
struct script_kind_row {
  int32_t kind;
  script_behaviour does;
};
inline constexpr script_kind_row script_other_kinds[] = {
    {SCRIPT_NEXT, {script_flows::go_on, script_draw::none, script_steps::read_line}},
    {SCRIPT_UNKNOWN, {script_flows::go_on, script_draw::none, script_steps::past_text}},
    {SCRIPT_END, {script_flows::end, script_draw::none, script_steps::past_text}},
    {SCRIPT_COMMENT, {script_flows::go_on, script_draw::none, script_steps::comment}},
    {SCRIPT_LABEL, {script_flows::entry, script_draw::none, script_steps::label}},
    {SCRIPT_MOTOR_WAIT, {script_flows::go_on, script_draw::poll, script_steps::motor_wait}},
    {SCRIPT_STAY_WAIT, {script_flows::go_on, script_draw::none, script_steps::stay_wait}},
};

// Every kind of record, SCRIPT_NEXT to SCRIPT_STAY_WAIT.
inline constexpr int32_t SCRIPT_KINDS = SCRIPT_STAY_WAIT + 1;

// Both tables by kind, so that the interpreter finds a row by indexing. Built
// when compiling: a kind without a row, or with two, does not compile.
struct script_behaviours {
  script_behaviour by_kind[SCRIPT_KINDS];
};
consteval script_behaviours script_behaviours_by_kind() {
  script_behaviours all{};
  int rows[SCRIPT_KINDS]{};
  auto put = [&](int32_t kind, const script_behaviour& does) {
    if (kind < 0 || kind >= SCRIPT_KINDS || rows[kind]++ != 0) throw "a kind with two rows";
    all.by_kind[kind] = does;
  };
  for (const script_statement& s : script_statements) put(s.kind, s.does);
  for (const script_kind_row& r : script_other_kinds) put(r.kind, r.does);
  for (int kind = 0; kind < SCRIPT_KINDS; ++kind) {
    if (rows[kind] == 0) throw "a kind without a row";
  }
  return all;
}
inline constexpr script_behaviours script_behaviour_table = script_behaviours_by_kind();

// What the engine does with a record of this kind; any other value is taken
// as a line not recognised.
constexpr const script_behaviour& script_behaviour_of(int32_t kind) {
  return script_behaviour_table.by_kind[kind >= 0 && kind < SCRIPT_KINDS ? kind : SCRIPT_UNKNOWN];
}

constexpr script_flow script_flow_of(int32_t kind) { return script_behaviour_of(kind).flow; }

// A '?' of probability SCRIPT_PROB_CERTAIN is certain: it jumps without a
// draw (the reader refuses a larger probability). The interpreter, the draw a
// step announces and the checker's explanations all take it from here.
constexpr bool script_chance_certain(const script_record& st) {
  return script_behaviour_of(st.state).draw == script_draw::chance &&
         st.param[1] >= SCRIPT_PROB_CERTAIN;
}

// The draw the next step of the interpreter makes from this record: its
// kind's, none for a certain '?'.
constexpr script_draw script_step_draw(const script_record& st) {
  return script_chance_certain(st) ? script_draw::none : script_behaviour_of(st.state).draw;
}
