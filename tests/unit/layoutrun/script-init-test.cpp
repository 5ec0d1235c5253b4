// Controller start-up: probe, 64 KiB of script memory, both passes.
#include <gtest/gtest.h>

#include <string>

#include "emulator/fatal-stub.h"
#include "run-fixture.h"
#include "script/script-read.h"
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

}  // namespace
