// Script pattern entry and interpreter: the states that no script run reaches end to end.
#include <cstdint>

#include "control/fsm.h"
#include "emulator/fatal-stub.h"
#include "run-fixture.h"
#include "script/script-read.h"
#include "script/script.h"

using ScriptExec = RunFixture;

// Only 0 (start), 1 (home) and 10 (running) are pattern states of a script;
// anything else is reported with the bare code, before any command is issued.
TEST_F(ScriptExec, UnknownPatternStateIsFatal10WithoutLine) {
  load(" M 1;\n");
  for (int32_t state : {2, 9, 11, 14, -1, 256}) {
    clear_output();
    EXPECT_THROW(fsm_script_next(state), emu_stop) << "state " << state;
    EXPECT_EQ(output(), "FATAL ERROR (10)\n") << "state " << state;
  }
}

// The passes keep execution away from '/', so only a direct step gets there:
// the line is read in one step, and the next one stops the motor and reports.
TEST_F(ScriptExec, EndOfScriptLineStopsTheMotorThenInternalError) {
  load(" M 1;\n/\n");
  EXPECT_EQ(fsm_script_next(FSM_START), 10);
  EXPECT_EQ(fsm_script_next(10), 10);  // reads ' M 1;'
  EXPECT_EQ(fsm_script_next(10), 10);  // MOTOR ON
  EXPECT_EQ(fsm_script_next(10), 10);  // reads '/'
  EXPECT_EQ(script_st().state, SCRIPT_END);
  EXPECT_THROW(fsm_script_next(10), emu_stop);
  EXPECT_EQ(output(),
            "1 (LINE 1) MOTOR ON\n"
            "2 (LINE 2) MOTOR OFF\n"
            "FATAL ERROR (10) AT LINE 2. INTERNAL ERROR\n");
}
