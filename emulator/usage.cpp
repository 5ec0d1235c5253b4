// Usage text of layoutrun.
#include "emulator/usage.h"

#include "emulator/emu-out.h"
#include "emulator/exec-stub.h"
#include "emulator/fatal-stub.h"

namespace {

// The text and the line end go out separately, so the last piece of a line built up in parts can
// also go through here.
void line(const char* text) {
  emu_out_text(text);
  emu_out_line_end();
}

}  // namespace

void layoutrun_usage() {
  line("trackbench - script emulator");
  line("Usage: layoutrun [OPTION] SCRIPT");
  line("OPTION: ");
  line("  -r N   Set random seed");
  line("  -h H   Finish when home is visited H times");
  line("  -md    Monitor directions of tracks 1 and 2");
  line("  -md1   Monitor direction of track 1");
  line("  -md2   Monitor direction of track 2");
  // Printed in three pieces so that the upper bound shown is the same TURNOUT_COUNT that
  // layoutrun_run checks the -mt value against.
  emu_out_text("  -mt T  Monitor direction of turnout T (T: 1..");
  emu_out_uint(TURNOUT_COUNT);
  line(")");
  line("SCRIPT: ");
  line("  -shuttle  Built-in script");
  line("  -endless  Built-in script");
  line("  -reverse  Built-in script");
  line("  FILE      EEPROM script file (plain text)");
  line("Examples:");
  line(" layoutrun -shuttle");
  line(" layoutrun -r 0 -h 3 ato-reverse.txt");
  line(" layoutrun -md -mt 1 -mt 2 ato-reverse.txt");
  // Callers rely on this never returning: option_value would otherwise go on to read past the last
  // argument. layoutrun_main catches it and then flushes the text.
  throw emu_stop{};
}
