// Usage text of layoutrun.
#pragma once

// Prints the usage text and ends the run (emu_stop; status 0).
[[noreturn]] void layoutrun_usage();
