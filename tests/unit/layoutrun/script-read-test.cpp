// The line reader's places: where it met each part of a line, as the
// companions take them for their columns.
#include <gtest/gtest.h>

#include <string>

#include "emulator/fatal-stub.h"
#include "run-fixture.h"
#include "script/mem.h"
#include "script/script-read.h"

namespace {

class ScriptRead : public RunFixture {};

// Reads the line at `address` in `mode`; the fault it stops at, or none.
script_error read_at(uint32_t address, uint8_t mode) {
  script_seek(static_cast<uint16_t>(address), 1);
  script_state_set(SCRIPT_NEXT);
  try {
    script_read(mode);
  } catch (const emu_stop&) {
    return fatal_last().error;
  }
  return script_error::none;
}

TEST_F(ScriptRead, PlacesEachPartOfALine) {
  struct Case {
    const char* text;
    uint8_t mode;
    script_error fault;
    uint32_t letter;
    uint8_t count;
    uint32_t param[4];
    uint32_t param_end[4];
    uint32_t end;
  };
  const uint8_t SYNTAX = SCRIPT_MODE_SYNTAX, VERIFY = SCRIPT_MODE_VERIFY;
  using E = script_error;
  const Case cases[] = {
      {" J 5;\n", SYNTAX, E::none, 1, 1, {3}, {4}, 4},
      {" M1;\n", SYNTAX, E::none, 1, 1, {2}, {3}, 3},
      {"  R 12  3\t4 5 ;\n", SYNTAX, E::none, 2, 4, {4, 8, 10, 12}, {6, 9, 11, 13}, 14},
      {":12:\n", SYNTAX, E::none, 0, 1, {1}, {3}, 3},
      {":64:\n", SYNTAX, E::label_range, 0, 1, {1}, {3}, 3},
      // A fault keeps the places met before it.
      {" M 1 x;\n", SYNTAX, E::not_closed, 1, 1, {3}, {4}, 5},
      {" R 1 ;\n", SYNTAX, E::missing_parameters, 1, 2, {3, 5}, {4, 0}, 0},
      // Pass 2 reads on past ';' where a parameter is due: every parameter is placed.
      {" R 1 ;\n", VERIFY, E::parameter_range, 1, 4, {3, 5, 5, 5}, {4, 5, 5, 5}, 5},
      {" K 1;\n", SYNTAX, E::statement_unknown, 1, 0, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    load(c.text);
    EXPECT_EQ(read_at(0, c.mode), c.fault);
    const script_parts& p = script_read_parts();
    EXPECT_EQ(p.start, 0u);
    if (c.letter != 0) {
      EXPECT_EQ(p.letter, c.letter);
    }
    ASSERT_EQ(p.count, c.count);
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(p.param[i], c.param[i]) << i;
      if (c.param_end[i] != 0) {
        EXPECT_EQ(p.param_end[i], c.param_end[i]) << i;
      }
    }
    if (c.end != 0) {
      EXPECT_EQ(p.end, c.end);
    }
  }
}

// At the end of memory the look-ahead steps the cursor back onto the letter;
// the places stay those of the text, at the end, where ';' is due.
TEST_F(ScriptRead, PlacesAtTheEndOfMemoryAreThoseOfTheText) {
  std::string text = ":0:\n";
  while (text.size() < MEM_SIZE_DEFAULT - 3) text += "#\n";
  text.resize(MEM_SIZE_DEFAULT - 3, '#');
  text += "\n S";  // the line " S" ends with the memory
  load(text + " 5;\n");
  const uint32_t start = MEM_SIZE_DEFAULT - 2;
  EXPECT_EQ(read_at(start, SCRIPT_MODE_SYNTAX), script_error::not_closed);
  const script_parts& p = script_read_parts();
  EXPECT_EQ(p.letter, MEM_SIZE_DEFAULT - 1);
  ASSERT_EQ(p.count, 1);
  EXPECT_EQ(p.param[0], MEM_SIZE_DEFAULT);
  EXPECT_EQ(p.param_end[0], MEM_SIZE_DEFAULT);
  EXPECT_EQ(p.end, MEM_SIZE_DEFAULT);
  EXPECT_EQ(fatal_last().offset, MEM_SIZE_DEFAULT);
}

// Text after a statement's ';' read as a statement of its own: the fault (or
// none) tells the companions whether it is written like one.
TEST_F(ScriptRead, ReadsOtherTextAsAStatement) {
  struct Case {
    const char* text;
    script_error fault;
    int32_t state;
  };
  const Case cases[] = {
      {" M 1; J 0;\n", script_error::none, SCRIPT_JUMP},
      {" M 1;J 99;\n", script_error::parameter_range, SCRIPT_JUMP},
      {" M 1; J;\n", script_error::missing_parameters, SCRIPT_JUMP},
      {" M 1; J 0 x;\n", script_error::not_closed, SCRIPT_JUMP},
      {" M 1; note\n", script_error::statement_unknown, SCRIPT_UNKNOWN},
      {" M 1; # note\n", script_error::none, SCRIPT_COMMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    load(c.text);
    script_seek(5, 1);
    script_error fault = script_error::none;
    try {
      script_read_statement(SCRIPT_MODE_SYNTAX);
    } catch (const emu_stop&) {
      fault = fatal_last().error;
    }
    EXPECT_EQ(fault, c.fault);
    EXPECT_EQ(script_st().state, c.state);
    EXPECT_EQ(script_read_parts().letter, std::string(c.text).find_first_not_of(' ', 5));
  }
}

}  // namespace
