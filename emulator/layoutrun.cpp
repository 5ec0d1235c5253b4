// layoutrun: command line, signals and the script-file run.
#include "emulator/layoutrun.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cstdlib>

#include "control/fsm.h"
#include "emulator/emu-out.h"
#include "emulator/emu-run.h"
#include "emulator/exec-stub.h"
#include "emulator/fatal-stub.h"
#include "emulator/usage.h"
#include "failure/failure.h"
#include "platform/platform.h"

namespace {

// Signals are handled process-wide: the flag itself (emu_signal) and whether
// the run loop has started (emu_running) are in emulator/emu-run.

// When the first signal arrived, on the monotonic clock; only the handler
// reads and writes it (atomic: on some systems each request gets a handler
// thread of its own).
std::atomic<int64_t> emu_signal_ns{0};

// A repeated request within this time is the same request: `timeout` and
// other supervisors send the signal to the process and to its group.
constexpr int64_t EMU_SIGNAL_REPEAT_NS = 1000000000;

// Ends the process at once where waiting for the run loop could take for
// ever: while loading (the image may be a FIFO or a terminal that never
// delivers), and at a signal repeated a second or more after the first (the
// run is stuck writing to a reader that has stopped reading).
void emu_on_signal(int sig) {
  const int64_t now = platform_monotonic_ns();
  if (emu_signal.load() != 0 && now - emu_signal_ns.load() < EMU_SIGNAL_REPEAT_NS) return;
  if (emu_running.load() == 0 || emu_signal.load() != 0) platform_signal_exit(sig);
  emu_signal_ns.store(now);
  emu_signal.store(sig);
}

void emu_line(const char* text) {
  emu_out_text(text);
  emu_out_line_end();
}

// Reads a value option's argument; an option at the end of the line has none.
int32_t option_value(int argc, char** argv, int& i) {
  if (i + 1 >= argc) layoutrun_usage();
  return layoutrun_decimal(argv[++i]);
}

void layoutrun_run(int argc, char** argv) {
  emu_run_reset();
  std::time_t now = std::time(nullptr);
  int32_t seed = static_cast<int32_t>((now % 256 + 256) % 256);
  int32_t H = 2;
  const char* path = nullptr;
  int32_t pattern = OP_NONE;

  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      pattern = OP_SCRIPT;
      path = arg;
    } else if (std::strcmp(arg, "-r") == 0) {
      seed = option_value(argc, argv, i);
    } else if (std::strcmp(arg, "-h") == 0) {
      H = option_value(argc, argv, i);
    } else if (std::strcmp(arg, "-md") == 0) {
      monitor_track(1);
      monitor_track(2);
    } else if (std::strcmp(arg, "-md1") == 0) {
      monitor_track(1);
    } else if (std::strcmp(arg, "-md2") == 0) {
      monitor_track(2);
    } else if (std::strcmp(arg, "-mt") == 0) {
      int32_t id = option_value(argc, argv, i);
      if (id < 1 || id > TURNOUT_COUNT) {
        emu_line("Value out of range for -mt option");
        layoutrun_usage();
      }
      monitor_turnout(id);
    } else if (std::strcmp(arg, "-shuttle") == 0) {
      pattern = OP_SHUTTLE;
    } else if (std::strcmp(arg, "-endless") == 0) {
      pattern = OP_ENDLESS;
    } else if (std::strcmp(arg, "-reverse") == 0) {
      pattern = OP_REVERSE;
    }
    // Any other argument beginning with '-' is ignored.
  }
  if (pattern == OP_NONE || seed < EMU_RUN_SEED_MIN || H < EMU_RUN_HOMES_MIN) layoutrun_usage();

  emu_run_seed(static_cast<uint32_t>(seed));
  if (pattern == OP_SCRIPT) {
    layoutrun_eeprom(H, path);
  } else {
    emu_run_select(pattern);
    layoutrun_builtin(H);
  }
}

}  // namespace

void layoutrun_builtin(int32_t H) { emu_execution(H); }

void layoutrun_eeprom(int32_t H, const char* path) {
  emu_run_load_file(path);
  emu_run_check();
  emu_execution(H);
}

int32_t layoutrun_decimal(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // Accumulate the magnitude with a cap just past the 32-bit range.
  constexpr int64_t cap = int64_t{INT32_MAX} + 1;
  int64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > cap) magnitude = cap;
  }
  int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(value);
}

int layoutrun_main(int argc, char** argv) {
  emu_out_init();
  platform_catch_interrupts(emu_on_signal);
  try {
    layoutrun_run(argc, argv);
  } catch (const emu_stop&) {
    // The fatal line, usage text or open failure has been printed.
  } catch (...) {
    // Anything else (nothing of a run allocates or throws; this is the last
    // guard): the trace so far, then what stopped it on standard error, and
    // status 1 as for a trace that could not be written.
    emu_out_flush();
    return failure_report("layoutrun: ", 1);
  }
  emu_out_flush();
  if (emu_out_failed()) {
    // A reader that went away (a closed pipe) ends the run quietly.
    if (emu_out_errno() == EPIPE) return 0;
    std::fprintf(stderr, "layoutrun: cannot write to standard output: %s\n",
                 std::strerror(emu_out_errno()));
    return 1;
  }
  return 0;
}

void layoutrun_reset() { emu_run_reset(); }
