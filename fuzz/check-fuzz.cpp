// Fuzz target: arbitrary bytes as a script file, through the checker.
//
// Besides a crash or a sanitizer report, a finding is any of: the checker and
// the controller's passes disagree on whether the script has an error; the
// first error is not the one the passes stop at; a diagnostic without a place
// or a message; or the line-by-line walk failing to reach that first error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "emulator/emu-out.h"
#include "emulator/fatal-stub.h"
#include "emulator/mem-stub.h"
#include "check/check.h"
#include "script/mem.h"
#include "script/script.h"

namespace {

void discard(const char*, size_t) {}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "check-fuzz: %s\n", what);
    std::abort();
  }
}

// The passes' verdict: whether they stop, and the code and line they report.
struct verdict {
  bool stopped = false;
  fatal_record record;
};

verdict controller_passes(const uint8_t* data, size_t size) {
  emu_out_set_sink(&discard);
  mem_emu_load(data, size);
  mem_init(0);
  verdict v;
  try {
    script_intern_labels();
    script_verify();
  } catch (const emu_stop&) {
    v.stopped = true;
    v.record = fatal_last();
  }
  return v;
}

std::string head(const fatal_record& r) {
  std::string text = "FATAL ERROR (" + std::to_string(r.code) + ")";
  if (r.has_line) text += " AT LINE " + std::to_string(r.line) + ". " + fatal_message(r);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const verdict v = controller_passes(data, size);
  const check_result result = check_script(data, size);
  check(v.stopped == (result.errors != 0), "the checker and the passes disagree on an error");
  for (const check_diag& d : result.diags) {
    check(d.line >= 1 && d.column >= 1 && !d.message.empty(),
          "a diagnostic without a place or message");
  }
  if (!v.stopped) return 0;
  // The rendering escapes the character a report may end in, so compare up to it.
  const std::string want = head(v.record);
  check(result.diags[0].controller.compare(0, want.size(), want) == 0,
        "the first error is not the one the passes stop at");
  const std::vector<check_diag> walk = check_walk_errors(data, size);
  check(!walk.empty() && walk[0].controller == result.diags[0].controller,
        "the walk alone does not reach the passes' first error");
  return 0;
}
