// Controller start-up: probe, 64 KiB of script memory, both passes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/fatal-stub.h"
#include "run-fixture.h"
#include "script/script-read.h"
#include "script/script-table.h"
#include "script/script.h"

namespace {

class ScriptInit : public RunFixture {};

// A valid script padded with comment lines past 8 KiB, with an unknown
// directive on a line that starts beyond the first 8192 bytes.
std::string long_script(size_t error_at) {
  std::string text = ":0:\n J 0;\n";
  while (text.size() < error_at) text += "# padding\n";
  text += "!\n/\n";
  return text;
}

TEST_F(ScriptInit, ChecksTheWhole64KiBMemory) {
  load(long_script(9000));
  EXPECT_THROW(script_init(), emu_stop);
  EXPECT_EQ(output().substr(0, 30), "FATAL ERROR (2) AT LINE 902. U");
}

TEST_F(ScriptInit, TheDesktopRunReadsOnly8KiB) {
  load(long_script(9000));
  script_intern_labels();
  script_verify();  // the error lies beyond the desktop's script memory
  EXPECT_EQ(output(), "");
  EXPECT_EQ(script_label_memaddr(0), 0);
}

TEST_F(ScriptInit, AcceptsAValidScript) {
  load(":0:\n M 1;\n J 0;\n/\n");
  script_init();
  EXPECT_EQ(output(), "");
  EXPECT_EQ(script_label_lineno(0), 1);
}

// Pass 2's reachability, line by line: a label can be jumped to, only 'J'
// cuts the fall-through off (a '?' or '$' may go on), and the jump that did
// is remembered until the next label.
TEST(ScriptReach, FallsThroughUntilAJumpAndFromALabel) {
  const struct {
    std::vector<int32_t> kinds;  // lines 1, 2, ...
    bool end_reached;            // a '/' after them
    uint16_t jump_line;
  } cases[] = {
      {{}, true, 0},
      {{SCRIPT_LABEL, SCRIPT_MOTOR}, true, 0},
      {{SCRIPT_LABEL, SCRIPT_MOTOR, SCRIPT_JUMP}, false, 3},
      {{SCRIPT_JUMP, SCRIPT_COMMENT, SCRIPT_MOTOR, SCRIPT_JUMP}, false, 1},
      {{SCRIPT_JUMP, SCRIPT_LABEL}, true, 0},
      {{SCRIPT_LABEL, SCRIPT_JUMP_RANDOM}, true, 0},
      {{SCRIPT_LABEL, SCRIPT_JUMP_SENSOR}, true, 0},
      {{SCRIPT_JUMP, SCRIPT_JUMP_RANDOM}, false, 1},
      {{SCRIPT_JUMP, SCRIPT_LABEL, SCRIPT_TURNOUT, SCRIPT_JUMP}, false, 4},
  };
  for (const auto& c : cases) {
    script_reach reach;
    uint16_t line = 0;
    for (int32_t kind : c.kinds) reach.after(kind, ++line);
    EXPECT_EQ(reach.reaches(SCRIPT_END), c.end_reached) << testing::PrintToString(c.kinds);
    EXPECT_EQ(reach.jump_line, c.jump_line) << testing::PrintToString(c.kinds);
    EXPECT_TRUE(reach.reaches(SCRIPT_LABEL));
  }
}

// The end check reports the '/' line a run can fall into, as pass 2 does.
TEST_F(ScriptInit, ReachableEndIsFatalAtTheEndLine) {
  for (const char* script : {":0:\n M 1;\n/\n", ":0:\n J 0;\n:1:\n/\n", ":0:\n ? 0 5;\n/\n"}) {
    load(script);
    script_intern_labels();
    EXPECT_THROW(script_verify(), emu_stop) << script;
    EXPECT_EQ(fatal_last().error, script_error::reachable_end) << script;
    EXPECT_EQ(fatal_last().line, script_st().line) << script;
  }
  load(":0:\n M 1;\n J 0;\n# after\n/\n");
  script_intern_labels();
  script_verify();
  EXPECT_EQ(script_st().state, SCRIPT_END);
}

}  // namespace
