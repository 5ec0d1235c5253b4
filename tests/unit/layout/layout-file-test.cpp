// The layout file's reader: every shipped layout is accepted, a plan comes out
// as written, and each kind of mistake is reported at its place, exactly.
#include "layout/layout-file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Parses the text and returns its messages as one string, each ended by a newline, in the order
// the reader lists them. Warnings share the result's `errors` list with errors, so they come out
// here too, and an empty string means the reader reported neither.
std::string errors_of(const std::string& text) {
  const layout_file_result result = layout_file_parse(text, "plan.toml");
  std::string out;
  for (const layout_file_error& e : result.errors)
    out += layout_file_error_text("plan.toml", e) + "\n";
  return out;
}

// A small correct plan: a line from a buffer stop to a turnout with a
// siding and a through road; every row below changes one thing in it.
const std::string BASE = R"(name = "Test"
[sections.main]
track = 1
pieces = ["line", "road", "siding"]
[pieces.line]
length = 100
start = "buffer"
end = "points.common"
[pieces.road]
length = 50
start = "points.normal"
end = "buffer"
[pieces.siding]
length = 40.5
start = "points.reverse"
end = "buffer"
[turnouts.points]
number = 3
[sensors.stop]
number = 1
piece = "road"
at = 40
[sensors.button]
number = 9
off_track = true
[accessories.lamp]
number = 2
[braking.soft]
profile = 1
deceleration = 4
creep_speed = 1.5
[speeds]
10 = 5
30 = 12.5
[train]
piece = "line"
at = 10
faces = "start"
[timing]
stay_unit = 0.25
turnout_throw = 0.5
)";

// Takes the text by value, so the caller's copy stays as it was, and changes the first match only.
// A pattern that occurs more than once needs its neighbouring line to pick the right one: `end =
// "buffer"` stands in both `road` and `siding`, so a row aiming at the first adds
// `[pieces.siding]` after it.
std::string replaced_in(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  // An absent pattern fails the running test and hands the text back unchanged. Without this check
  // a row whose pattern no longer occurs in the plan would test the wrong text. It is an EXPECT
  // because gtest's ASSERT macros return without a value and cannot be used in a function that
  // returns one.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Makes one change to the base plan. A row needing a second change passes this result through
// `replaced_in`.
std::string replaced(const std::string& from, const std::string& to) {
  return replaced_in(BASE, from, to);
}

// The plan is written in centimetres and seconds, the description holds whole micrometres and
// milliseconds: 1 cm is 10'000 µm, so 40.5 cm must come out as 405'000. The facing and timing
// values in the plan differ from the reader's defaults, so a value that was ignored would show up
// here.
TEST(LayoutFile, BasePlanComesOutAsWritten) {
  const layout_file_result r = layout_file_parse(BASE, "plan.toml");
  // Has to stop the test on failure, since the checks below index into the description's lists.
  ASSERT_TRUE(r.ok()) << errors_of(BASE);
  const layout_desc& d = r.desc;
  EXPECT_EQ(d.name, "Test");
  ASSERT_EQ(d.pieces.size(), 3u);
  EXPECT_EQ(d.pieces[2].name, "siding");
  EXPECT_EQ(d.pieces[2].length_um, 405'000);
  // Joins are recorded from both sides, whichever side named them.
  EXPECT_EQ(d.pieces[0].ends[1], (layout_link{layout_link::kind::turnout, 0, 0}));
  // The same kind of join seen from the turnout: leg 2 is the reverse one, and it leads to piece 2
  // (`siding`) at part 0, its start. Only the siding's `start` line names this join in the plan.
  EXPECT_EQ(d.turnouts[0].legs[2], (layout_link{layout_link::kind::piece, 2, 0}));
  EXPECT_EQ(d.pieces[1].ends[1].to, layout_link::kind::buffer);
  EXPECT_EQ(d.turnouts[0].number, 3);
  ASSERT_EQ(d.sensors.size(), 2u);
  EXPECT_EQ(d.sensors[0].at_um, 400'000);
  EXPECT_FALSE(d.sensors[1].on_track);
  // 1.5 cm/s becomes 15'000 µm/s, and in the next check 4 cm/s² becomes 40'000 µm/s².
  EXPECT_EQ(d.brakings[0].creep_um_s, 15'000);
  EXPECT_EQ(d.brakings[0].deceleration_um_s2, 40'000);
  EXPECT_EQ(d.train_faces, layout_end::start);
  EXPECT_EQ(d.train_at_um, 100'000);
  EXPECT_EQ(d.stay_unit_ms, 250);
  EXPECT_EQ(d.turnout_throw_ms, 500);
  // The speed table: its points, linear between them, from 0 below the
  // first, the last one's speed above it.
  EXPECT_EQ(layout_speed_of(d, 0), 0);
  // Halfway from step 0 to the first point, step 10 at 5 cm/s: half of 50'000.
  EXPECT_EQ(layout_speed_of(d, 5), 25'000);
  EXPECT_EQ(layout_speed_of(d, 10), 50'000);
  // Halfway between the points at 10 and 30: 50'000 + (125'000 - 50'000) * 10 / 20 = 87'500.
  EXPECT_EQ(layout_speed_of(d, 20), 87'500);
  EXPECT_EQ(layout_speed_of(d, 30), 125'000);
  EXPECT_EQ(layout_speed_of(d, 200), 125'000);
}

// Also covers the train's length, which the base plan never gives: 30 cm by default.
TEST(LayoutFile, DefaultsWhereTheFileSaysNothing) {
  // The base plan without its speed table, its timing and the train's facing.
  std::string text = replaced("[speeds]\n10 = 5\n30 = 12.5\n", "");
  // Both cuts rely on the order of the base plan: `[timing]` is its last table and `faces` the
  // last key of `[train]`, just before it. A table added after them would be cut away too.
  text = text.substr(0, text.find("[timing]"));
  text = text.substr(0, text.find("faces"));
  const layout_file_result r = layout_file_parse(text, "plan.toml");
  ASSERT_TRUE(r.ok()) << errors_of(text);
  EXPECT_EQ(r.desc.train_faces, layout_end::end);
  EXPECT_EQ(r.desc.stay_unit_ms, 100);
  EXPECT_EQ(r.desc.turnout_throw_ms, 1000);
  EXPECT_EQ(r.desc.train_length_um, 300'000);
  EXPECT_EQ(layout_speed_of(r.desc, 28), 140'000);  // 0.5 cm/s per step
}

// What the train can never get to is a warning: each piece, each sensor on
// one, each turnout all of whose legs lead there. The layout is read all the
// same; joined to the plan, the same pieces draw no warning.
TEST(LayoutFile, WhatTheTrainCanNeverGetToIsWarned) {
  const std::string island =
      "[sections.isle]\ntrack = 2\npieces = [\"isle_a\", \"isle_b\", \"isle_c\"]\n"
      "[pieces.isle_a]\nlength = 10\nstart = \"buffer\"\nend = \"spur.common\"\n"
      "[pieces.isle_b]\nlength = 10\nstart = \"spur.normal\"\nend = \"buffer\"\n"
      "[pieces.isle_c]\nlength = 10\nstart = \"spur.reverse\"\nend = \"buffer\"\n"
      "[turnouts.spur]\nnumber = 7\n"
      "[sensors.far]\nnumber = 5\npiece = \"isle_b\"\nat = 3\n";
  // Warnings leave `ok()` true, and the unreachable pieces stay in the description: three of the
  // base plan and three of the island.
  const layout_file_result apart = layout_file_parse(BASE + island, "plan.toml");
  EXPECT_TRUE(apart.ok());
  EXPECT_EQ(apart.desc.pieces.size(), 6u);
  EXPECT_EQ(errors_of(BASE + island),
            "plan.toml:45:9: warning: piece 'isle_a' is not connected to the piece the train "
            "stands on ('line')\n"
            "plan.toml:49:9: warning: piece 'isle_b' is not connected to the piece the train "
            "stands on ('line')\n"
            "plan.toml:53:9: warning: piece 'isle_c' is not connected to the piece the train "
            "stands on ('line')\n"
            "plan.toml:57:11: warning: turnout 'spur' leads only to pieces the train can never "
            "get to: throwing it moves no train\n"
            "plan.toml:59:10: warning: sensor 'far' is on piece 'isle_b', where the train can "
            "never be: it always reads 0\n");
  // Joined on at the far end of the siding, with its buffer stop moved.
  std::string joined = BASE + island;
  // Replaces the first match. A pattern that is not there makes `find` return npos, on which
  // `replace` throws, so the test fails rather than going on with an unjoined plan.
  auto swap = [&](const std::string& from, const std::string& to) {
    joined.replace(joined.find(from), from.size(), to);
  };
  swap("start = \"buffer\"\nend = \"spur.common\"", "start = \"siding.end\"\nend = \"spur.common\"");
  // Takes away the siding's own `end` line. That end now gets its join from the other side,
  // through the `start = "siding.end"` just written into `isle_a`.
  swap("start = \"points.reverse\"\nend = \"buffer\"", "start = \"points.reverse\"");
  EXPECT_EQ(errors_of(joined), "");
  // A warning does not hide an error, nor an error a warning's place.
  EXPECT_FALSE(layout_file_parse(BASE + island + "[train.x]\n", "plan.toml").ok());
}

// One mistake and the whole output it must give. `name` only labels a failure; `expected` is
// compared in full, newlines included, so an extra or a reordered message fails the row, and an
// empty one demands silence.
struct error_row {
  const char* name;
  std::string text;
  std::string expected;
};

// A place is line:column, both counted from 1. A bad value is reported where the value starts, an
// unknown key at the key, and something missing at the name in the table's header. Misspelling
// `at` gives two messages: `stop` lacks its `at` (19:10, after the nine characters of `[sensors.`)
// and `att` is unknown (22:1).
TEST(LayoutFile, ErrorsAtTheirPlaces) {
  const std::vector<error_row> rows = {
      {"toml syntax", replaced("length = 100", "length = "),
       "plan.toml:6:10: error: Error while parsing key-value pair: expected value, saw '\\n'\n"},
      {"unknown key near a known one", replaced("at = 40", "att = 40"),
       "plan.toml:19:10: error: 'stop' has no 'at'\n"
       "plan.toml:22:1: error: unknown key 'att' in sensor 'stop' (did you mean 'at'?)\n"},
      {"unknown top-level table", replaced("[timing]", "[timings]"),
       "plan.toml:39:2: error: unknown key 'timings' in the layout file (did you mean "
       "'timing'?)\n"},
      {"unknown key far from any", replaced("number = 2", "colour = \"red\""),
       "plan.toml:26:14: error: 'lamp' has no 'number'\n"
       "plan.toml:27:1: error: unknown key 'colour' in accessory 'lamp'\n"},
      {"dangling piece in a join", replaced("end = \"points.common\"", "end = \"pionts.common\""),
       "plan.toml:8:7: error: no piece or turnout is named 'pionts' (did you mean 'points'?)\n"},
      {"dangling piece in a section", replaced("\"siding\"]", "\"sidings\"]"),
       "plan.toml:4:27: error: no piece is named 'sidings' (did you mean 'siding'?)\n"},
      {"a turnout leg that does not exist", replaced("\"points.reverse\"", "\"points.left\""),
       "plan.toml:15:9: error: 'points.left': a turnout's legs are 'points.common', "
       "'points.normal' and 'points.reverse'\n"},
      {"two joins claim one end",
       replaced("start = \"points.reverse\"", "start = \"points.normal\""),
       "plan.toml:15:9: error: 'points.normal' is joined to 'siding.start' here but to "
       "'road.start' at line 11\n"},
      {"sensor beyond its piece", replaced("at = 40", "at = 50.5"),
       "plan.toml:22:6: error: sensor 'stop' is beyond the end of piece 'road'\n"},
      {"number out of range", replaced("number = 3", "number = 0"),
       "plan.toml:18:10: error: 'number' of 'points' must be a whole number from 1 to 255\n"},
      {"sensor number twice", replaced("number = 9", "number = 1"),
       "plan.toml:24:10: error: sensor 1 is named twice\n"},
      {"off-track sensor with a place",
       replaced("off_track = true", "off_track = true\npiece = \"road\""),
       "plan.toml:26:9: error: sensor 'button' is off the track: it has no 'piece'\n"},
      {"train faces nowhere", replaced("faces = \"start\"", "faces = \"north\""),
       "plan.toml:38:9: error: 'faces' must be \"start\" or \"end\": the end of its piece the "
       "train's front points to\n"},
      {"speed step not a number", replaced("30 = 12.5", "fast = 12.5"),
       "plan.toml:34:1: error: 'fast' is not a speed step: write the step, 0 to 255, then its "
       "speed\n"},
      {"track 3", replaced("track = 1", "track = 3"),
       "plan.toml:3:9: error: 'track' of 'main' must be a whole number from 1 to 2\n"},
      {"length of 0", replaced("length = 50", "length = 0"),
       "plan.toml:10:10: error: 'length' of 'road' must be a number above 0\n"},
  };
  // An EXPECT, so a wrong row is reported by its name and the remaining ones still run.
  for (const error_row& row : rows) EXPECT_EQ(errors_of(row.text), row.expected) << row.name;
}

TEST(LayoutFile, PlanMistakes) {
  const std::vector<error_row> rows = {
      // A buffer stop at neither end: the end is joined to nothing.
      {"end joined to nothing", replaced("end = \"buffer\"\n[pieces.siding]", "[pieces.siding]"),
       "plan.toml:9:9: error: 'road.end' is joined to nothing: join it to a piece or a turnout, or "
       "write end = \"buffer\" for a buffer stop\n"},
      // Inside one section the line's end meets the siding's end.
      {"end meets end inside a section",
       replaced("start = \"points.reverse\"\nend = \"buffer\"",
                "start = \"buffer\"\nend = \"points.reverse\""),
       "plan.toml:17:11: error: 'line.end' meets 'siding.end' through turnout 'points' inside "
       "section 'main': one "
       "direction would drive the train both ways there. Turn one piece round (swap its start and "
       "end), or put a gap "
       "there and wire the far side as the other section\n"},
      // The same in two sections is a reverse loop's gap, which is allowed.
      {"end meets end across sections",
       replaced_in(replaced("start = \"points.reverse\"\nend = \"buffer\"",
                            "start = \"buffer\"\nend = \"points.reverse\""),
                   "\"road\", \"siding\"]", "\"road\"]") +
           "[sections.loop]\ntrack = 2\npieces = [\"siding\"]\n",
       ""},
      {"two joins disagree",
       replaced("start = \"points.normal\"", "start = \"points.normal\"\n") +
           "[pieces.spur]\nlength = 10\nstart = \"road.start\"\nend = \"buffer\"\n",
       "plan.toml:45:9: error: 'road.start' is joined to 'spur.start' here but to 'points.normal' "
       "at line 11\n"},
      {"a piece in no section",
       BASE + "[pieces.island]\nlength = 10\nstart = \"buffer\"\nend = \"buffer\"\n",
       "plan.toml:42:9: error: piece 'island' is in no section: list it in the 'pieces' of one\n"},
      {"a piece in two sections",
       replaced("track = 1", "track = 1") + "[sections.other]\ntrack = 2\npieces = [\"road\"]\n",
       "plan.toml:44:11: error: piece 'road' is already in section 'main'\n"},
      {"one track twice", BASE + "[sections.other]\ntrack = 1\npieces = []\n",
       "plan.toml:43:9: error: track 1 is named twice\n"},
      {"train on a piece that does not exist", replaced("piece = \"line\"", "piece = \"lines\""),
       "plan.toml:36:9: error: no piece is named 'lines' (did you mean 'line'?)\n"},
      {"sensor with no place", replaced("piece = \"road\"\nat = 40\n", ""),
       "plan.toml:19:10: error: sensor 'stop' has no place: give 'piece' and 'at', or 'off_track = "
       "true'\n"},
      {"no train", BASE.substr(0, BASE.find("[train]")),
       "plan.toml:1:1: error: the file has no [train]: where the train stands at power-on\n"},
  };
  for (const error_row& row : rows) EXPECT_EQ(errors_of(row.text), row.expected) << row.name;
}

// Reads the bytes as they are; binary mode keeps Windows from translating line ends. A file that
// cannot be opened fails the running test and yields an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The guide's complete example is a layout the reader accepts, and the very
// layout shipped beside its script.
TEST(LayoutFile, TheGuidesExampleIsAcceptedAndShipped) {
  const std::string guide = read_file(std::string(LAYOUT_DOCS_DIR) + "/layout-file.md");
  // The inner search finds the heading, the outer one the first toml fence after it, so earlier
  // snippets in the guide are passed over. If the heading is gone, the outer search starts at
  // npos, finds nothing, and the check below stops the test.
  const size_t from = guide.find("```toml\n", guide.find("## A complete example"));
  ASSERT_NE(from, std::string::npos);
  // The 8 is the length of the opening fence with its newline. Searching from behind it keeps the
  // opening fence's own backticks from being taken for the closing ones.
  const size_t to = guide.find("```", from + 8);
  const std::string text = guide.substr(from + 8, to - from - 8);
  const layout_file_result r = layout_file_parse(text, "guide");
  ASSERT_TRUE(r.ok()) << errors_of(text);
  const layout_file_result shipped = layout_file_parse(
      read_file(std::string(LAYOUT_EXAMPLES_DIR) + "/ato-reverse.layout.toml"), "shipped");
  ASSERT_TRUE(shipped.ok());
  // Pieces and sensors are compared by index, so both files must list them in the same order. The
  // sizes are asserted first because the loops index both lists up to the guide's count.
  ASSERT_EQ(r.desc.pieces.size(), shipped.desc.pieces.size());
  for (size_t i = 0; i < r.desc.pieces.size(); ++i) {
    EXPECT_EQ(r.desc.pieces[i].length_um, shipped.desc.pieces[i].length_um);
    EXPECT_EQ(r.desc.pieces[i].ends[0], shipped.desc.pieces[i].ends[0]);
    EXPECT_EQ(r.desc.pieces[i].ends[1], shipped.desc.pieces[i].ends[1]);
  }
  ASSERT_EQ(r.desc.sensors.size(), shipped.desc.sensors.size());
  for (size_t i = 0; i < r.desc.sensors.size(); ++i) {
    EXPECT_EQ(r.desc.sensors[i].number, shipped.desc.sensors[i].number);
    EXPECT_EQ(r.desc.sensors[i].at_um, shipped.desc.sensors[i].at_um);
  }
}

// The names are listed by hand and the directory is not scanned, so a new example layout is
// checked only once it is added here.
TEST(LayoutFile, EveryShippedLayoutIsAccepted) {
  for (const char* name :
       {"ato-reverse", "broken-never-home", "oval-crossing", "station-shuttle"}) {
    const std::string path = std::string(LAYOUT_EXAMPLES_DIR) + "/" + name + ".layout.toml";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    const layout_file_result r = layout_file_parse(text.str(), path);
    // Collects warnings as well, but they are printed only if `ok()` is false; a layout that
    // merely draws warnings passes.
    std::string errors;
    for (const layout_file_error& e : r.errors) errors += layout_file_error_text(path, e) + "\n";
    EXPECT_TRUE(r.ok()) << errors;
  }
}

}  // namespace
