// The script's lines as the reader sees them: the base of the graph, the
// coverage file and the explanation.
#include "session/script-lines.h"

#include <string>

#include "report-fixture.h"
#include "script/mem.h"
#include "script/script-read.h"

namespace {

// Flattens the whole result into one string, so a single comparison covers the order, number,
// address, kind and text of the lines and where the script ends.
std::string render(const script_lines& s) {
  std::string out;
  for (const script_line& l : s.lines) {
    out += std::to_string(l.line) + " @" + std::to_string(l.address) + " kind " +
           std::to_string(l.kind) + " [" + l.text + "]\n";
  }
  out += "end " + std::to_string(s.end_line) + (s.ends_at_memory_end ? " memory" : " slash") + "\n";
  return out;
}

}  // namespace

TEST(ScriptLines, EveryLineWithItsKindAddressAndShownText) {
  script_lines s = lines_of(
      "# note\n"
      " D 1 1;\n"
      ":0: home\r\n"
      "\t? 1 5;   text after the statement\n"
      " # a statement comment\n"
      " J 0;\n"
      ":1:\n"
      " A 1 1;\n"
      " J 1;\n"
      "/\n"
      ":9: after the end\n");
  EXPECT_EQ(render(s),
            "1 @0 kind 3 [# note]\n"
            "2 @7 kind 9 [D 1 1;]\n"
            "3 @15 kind 4 [:0:]\n"
            "4 @25 kind 6 [? 1 5;]\n"
            "5 @60 kind 3 [# a statement comment]\n"
            "6 @83 kind 5 [J 0;]\n"
            "7 @89 kind 4 [:1:]\n"
            "8 @93 kind 15 [A 1 1;]\n"
            "9 @101 kind 5 [J 1;]\n"
            "10 @107 kind 2 [/]\n"
            "end 10 slash\n");
  // Indexed by label number; the value is a line counted from 1, which leaves 0 to mean that the
  // label has no line.
  EXPECT_EQ(s.label_line[0], 3);
  EXPECT_EQ(s.label_line[1], 7);
  EXPECT_EQ(s.label_line[9], 0);  // after '/': never recorded
  // Stops the test here on a wrong count, since the checks below index into the list.
  ASSERT_EQ(s.lines.size(), 10u);
  EXPECT_EQ(s.lines[3].param[0], 1);
  EXPECT_EQ(s.lines[3].param[1], 5);
}

// Without a '/' line execution reads on to the end of script memory: the
// line it would stop at is the one after the last.
TEST(ScriptLines, ScriptWithoutEndLineEndsAtMemoryEnd) {
  std::string text = ":0:\n M 1;\n J 0;\n#";
  text.resize(MEM_SIZE_DEFAULT - 1, '-');
  text += '\n';
  script_lines s = lines_of(text);
  ASSERT_EQ(s.lines.size(), 4u);
  EXPECT_EQ(s.lines[2].text, "J 0;");
  EXPECT_TRUE(s.ends_at_memory_end);
  EXPECT_EQ(s.end_line, 5);
}

TEST(ScriptLines, ScriptThatFailsThePassesGivesTheControllersMessage) {
  struct row {
    const char* script;
    const char* message;
  } rows[] = {
      {":0:\n J 0\n/\n", "FATAL ERROR (4)"},
      {":0:\n J 3;\n/\n", "FATAL ERROR (5) AT LINE 2. LABEL UNDEFINED: 3"},
      {":0:\n M 1;\n/\n", "FATAL ERROR (1) AT LINE 3. REACHABLITY TO END-OF-SCRIPT"},
  };
  for (const row& r : rows) {
    script_lines s;
    std::string error;
    EXPECT_FALSE(script_lines_read(r.script, s, error)) << r.script;
    EXPECT_EQ(error, r.message) << r.script;
  }
}

TEST(ScriptLines, ShippedExamplesEndInSlashWithEveryLabelDefined) {
  for (const char* name : EXAMPLES) {
    script_lines s = lines_of(example(name));
    EXPECT_FALSE(s.ends_at_memory_end) << name;
    EXPECT_EQ(s.lines.back().kind, SCRIPT_END) << name;
    EXPECT_NE(s.label_line[0], 0) << name;
  }
}
