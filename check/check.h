// Script checker: every error the controller's loading passes find in a
// script, where it is and how to fix it, and warnings for what the passes
// accept but is almost certainly a mistake.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Warnings, each switched on or off by its name (-WNAME, -Wno-NAME): no name
// starts with "no-", so that -Wno-NAME always means NAME switched off.
enum class check_warning : uint8_t {
  large_number,          // a number of 256 or more, kept to 8 bits
  turnout_id,            // a turnout beyond the controller's 21
  text_after_statement,  // the ignored text after ';' reads as a statement
  beyond_memory,         // text past the 8192-byte script memory
  missing_end,           // no '/' line and a run can read into the end of memory
  encoding,              // byte-order mark or UTF-16 text
  unreachable,           // statements after a 'J' with no label between
  duplicate_label,       // a label defined again
  unused_label,          // a label no jump names (other than 0)
  missing_home,          // no label 0: the script never passes its home position
  // From the run of every seed:
  never_ran,             // a statement no seed runs (and no 'J' hides it)
  jump_never_taken,      // a '?' or '$' that no seed running it ever takes
  jump_always_taken,     // a '?' or '$' that every seed running it always takes
};
inline constexpr size_t CHECK_WARNING_COUNT = 13;

const char* check_warning_name(check_warning w);
// False when no warning has that name.
bool check_warning_by_name(std::string_view name, check_warning& w);

// Another place a diagnostic refers to (the statement that falls through, a
// label's first definition, the jump before unreachable statements).
struct check_note {
  uint32_t line = 0;
  uint32_t column = 0;
  std::string message;
  bool replay = false;  // a command line that runs the seed again (the page has a button for it)
};

struct check_diag {
  bool error = false;
  check_warning warning = check_warning::large_number;  // warnings only
  uint32_t line = 0;                                    // 1-based, the engine's line numbering;
                                                        // 0: the whole file (the sweep's step budget)
  uint32_t column = 0;                                  // 1-based byte offset in the line
  uint32_t end_line = 0;  // the last line it covers, when more than its own (a block no seed
                          // runs, a loop that never comes home); else 0
  std::string message;                                  // what is wrong, in words
  std::string hint;                                     // how to fix it (may be empty)
  std::vector<check_note> notes;
  // Errors only: the loading pass (1 or 2), the controller's error code and its
  // report as layoutrun prints it (control characters written as \n, \r, \xHH).
  int pass = 0;
  uint8_t code = 0;
  std::string controller;
  // Errors of the sweep instead (no pass, code or controller report): what
  // the runs found, "never-home", "internal-error", "step-budget" or what the
  // train met on the layout ("buffer-stop", ...). A warning of the sweep may
  // have one too (a sensor jump the layout decides), beside its name.
  const char* finding = nullptr;
};

struct check_result {
  // Errors in the order the controller meets them (so the first is the one
  // it stops at), then warnings by place.
  std::vector<check_diag> diags;
  size_t errors = 0;
  size_t warnings = 0;
  size_t file_bytes = 0;
  // The script memory, as the engine has it, and the bytes of it the file fills.
  uint32_t memory_size = 0;
  uint32_t memory_used = 0;
};

// Checks a script image (the file's bytes; the script memory reads as erased
// past them). Drives the engine's reader and passes on this thread.
check_result check_script(const uint8_t* data, size_t n);

// Test-only: the errors the line-by-line walk finds on its own, without the
// controller's passes run first (the first must be the one they stop at).
std::vector<check_diag> check_walk_errors(const uint8_t* data, size_t n);
