// The language server's view of the statements.
//
// The letters, their parameters and how each is written come from the
// statement table the checker reads (scan_statement_shape); this file is the
// one place the server reads it, so that it follows the table wherever the
// table lives. Only the words a hover shows are kept here.
#include "layoutcheck/lsp-statements.h"

#include <cstring>

#include "layoutcheck/check-scan.h"

namespace {

struct statement_words {
  char letter;
  const char* summary;
  const char* params[4];
};

// Words for a hover, by letter; a letter the table has and this list lacks
// still gets its parameters named from the way it is written.
const statement_words words[] = {
    {'J', "jump: go on at a label", {"to label"}},
    {'?',
     "random jump: jump to a label in some tenths of the runs",
     {"to label", "in tenths of the runs"}},
    {'$',
     "sensor jump: jump to a label when a sensor is in a state",
     {"to label", "sensor", "when it reads"}},
    {'M', "motor: switch the motor off or on", {"on (1) or off (0)"}},
    {'D',
     "track direction: set a track section's direction",
     {"track", "direction (1 normal, 2 reverse)"}},
    {'T', "turnout: set a turnout", {"turnout", "direction (1 normal, 2 reverse)"}},
    {'U', "turnout wait: wait until the turnouts have been set", {}},
    {'R',
     "run-until: run the train until it has stopped",
     {"speed step", "deceleration profile", "brake at sensor", "stop at sensor"}},
    {'X', "run-to: run the train until it passes a sensor", {"speed step", "until sensor"}},
    {'A', "accessory: switch an accessory off or on", {"accessory", "on (1) or off (0)"}},
    {'S', "stay: wait a number of seconds", {"seconds"}},
    {'Z', "stay (absolute): wait a number of tenths of a second", {"tenths of a second"}},
};

lsp_statement from_shape(const statement_shape& shape) {
  lsp_statement s;
  s.letter = shape.letter;
  s.usage = shape.usage;
  const size_t count = std::strlen(shape.params);
  // The usage names each parameter after the letter: "R speed decp brake-sensor stop-sensor".
  std::vector<std::string> written;
  for (size_t i = 1, j; i < s.usage.size(); i = j + 1) {
    j = s.usage.find(' ', i);
    if (j == std::string::npos) j = s.usage.size();
    if (j > i) written.push_back(s.usage.substr(i, j - i));
  }
  const statement_words* w = nullptr;
  for (const statement_words& candidate : words) {
    if (candidate.letter == shape.letter) w = &candidate;
  }
  s.summary = w != nullptr ? w->summary : std::string("statement ") + shape.letter;
  for (size_t i = 0; i < count; ++i) {
    if (w != nullptr && i < 4 && w->params[i] != nullptr) {
      s.params.push_back(w->params[i]);
    } else {
      s.params.push_back(i < written.size() ? written[i] : "parameter " + std::to_string(i + 1));
    }
  }
  return s;
}

}  // namespace

bool lsp_statement_find(int letter, lsp_statement& out) {
  const statement_shape* shape = scan_statement_shape(letter);
  if (shape == nullptr) return false;
  out = from_shape(*shape);
  return true;
}

std::vector<lsp_statement> lsp_statement_all() {
  std::vector<lsp_statement> all;
  for (int letter = 0x21; letter < 0x7F; ++letter) {
    lsp_statement s;
    if (lsp_statement_find(letter, s)) all.push_back(std::move(s));
  }
  return all;
}
