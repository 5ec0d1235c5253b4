// The lines of a script as the controller's own reader sees them, for reports
// that draw or annotate the script (control-flow graph, coverage, explain).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "session/session.h"

struct script_line {
  uint16_t line = 0;     // line number, the first line being 1
  uint16_t address = 0;  // address of its first byte in script memory
  int32_t kind = 0;      // what the reader made of it: SCRIPT_LABEL, SCRIPT_JUMP, ...
  uint8_t param[4] = {};
  // As written, for showing: without leading blanks, a statement up to its
  // ';', a label up to its second ':', control bytes and bytes above 0x7E as '?'.
  std::string text;
};

struct script_lines {
  std::vector<script_line> lines;  // every line up to the end of the script, comments too
  uint16_t label_line[SCRIPT_LABELS] = {};  // line of each label, 0 when undefined
  // Where the script ends: the line of '/', or the line that execution would
  // read at the end of script memory (and stop with INTERNAL ERROR).
  uint16_t end_line = 0;
  bool ends_at_memory_end = false;
};

// True for the statements that can go on at a label: 'J', '?', '$'.
bool script_line_is_jump(int32_t kind);
// True for the lines that carry out an action: statements other than comments.
bool script_line_is_statement(int32_t kind);

// Reads the script image (the script file's bytes; the rest of script memory is
// erased) with both loading passes and then the verifying reader, line by line.
// Returns false for a script that does not pass the passes, with the
// controller's message in `error`. Uses this thread's engine state.
bool script_lines_read(const std::string& image, script_lines& out, std::string& error);

// The index in `lines` of the line that carries a number, or -1.
int script_lines_find(const script_lines& lines, uint16_t line);
