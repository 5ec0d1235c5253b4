// The layout file: a TOML file the user writes beside a script, naming the
// track sections, turnouts, sensors, accessories and deceleration profiles and
// describing the track plan. The reader turns it into a layout_desc (the
// emulator's plain description) or into errors at their places in the file.
// docs/layout-file.md describes the format.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "session/session.h"

struct layout_file_error {
  uint32_t line = 0;  // 1-based, as the file shows it
  uint32_t column = 0;
  std::string message;
  // A warning says something the layout probably does not mean (a piece the
  // train can never get to); the description is complete all the same.
  bool warning = false;
};

struct layout_file_result {
  layout_desc desc;  // complete only when ok()
  // Errors and warnings, in the order of their places.
  std::vector<layout_file_error> errors;
  bool ok() const {
    for (const layout_file_error& e : errors) {
      if (!e.warning) return false;
    }
    return true;
  }
};

// Reads a layout file's text; `path` names the file in the errors.
layout_file_result layout_file_parse(std::string_view text, std::string_view path);

// What a piece end or a turnout leg is joined to, as the file writes it:
// "buffer", "loop_far.start", "junction.normal" ("nothing" when unjoined).
std::string layout_link_text(const layout_desc& desc, const layout_link& link);

// One error as a line: "FILE:LINE:COLUMN: error: MESSAGE" ("warning: " for a
// warning).
std::string layout_file_error_text(std::string_view path, const layout_file_error& error);
