// Coverage in the lcov tracefile format: the records for a script and a
// hand-made sweep, and genhtml turning the file into a page.
#include "report/lcov.h"

#include <sstream>
#include <string>

#include "report-fixture.h"

namespace {

// Lines 1-9: a '?' that always jumps, a '$' whose line never ran, comments
// and a statement comment that are not counted.
const char* const SCRIPT =
    "# coverage\n"
    ":0:\n"
    " ? 1 5;\n"
    " # not a statement\n"
    " $ 1 3 1;\n"
    " J 0;\n"
    ":1:\n"
    " M 1;\n"
    " J 0;\n"
    "/\n";

std::string tracefile(const std::string& script, const sweep_result& sweep, const std::string& sf) {
  std::ostringstream out;
  lcov_write(lines_of(script), sweep, sf, out);
  return out.str();
}

}  // namespace

TEST(Lcov, LinesAndBothSidesOfEveryConditionalJump) {
  sweep_result sweep;
  sweep.line_seeds = {0, 0, 9, 9, 0, 0, 0, 9, 9, 9};
  sweep.jumps = {sweep_jump_of(3, 9, 0), sweep_jump_of(5, 0, 0)};
  EXPECT_EQ(tracefile(SCRIPT, sweep, "/scripts/cover.txt"),
            "TN:\n"
            "SF:/scripts/cover.txt\n"
            "BRDA:3,0,0,9\n"
            "BRDA:3,0,1,0\n"
            "BRDA:5,0,0,-\n"
            "BRDA:5,0,1,-\n"
            "BRF:4\n"
            "BRH:1\n"
            "DA:2,9\n"
            "DA:3,9\n"
            "DA:5,0\n"
            "DA:6,0\n"
            "DA:7,9\n"
            "DA:8,9\n"
            "DA:9,9\n"
            "LF:7\n"
            "LH:5\n"
            "end_of_record\n");
}

using LcovGenhtml = ScratchDir;

// genhtml accepts the tracefile and shows the script's lines with their counts.
TEST_F(LcovGenhtml, GenhtmlMakesAPageOfTheScript) {
  if (!installed("genhtml")) GTEST_SKIP() << "genhtml is not installed (Debian package lcov)";
  for (const char* name : EXAMPLES) {
    std::string script = example(name);
    script_lines lines = lines_of(script);
    sweep_result sweep;
    for (const script_line& l : lines.lines) {
      sweep.line_seeds.resize(l.line + 1u, 0);
      sweep.line_seeds[l.line] = l.line % 5 == 0 ? 0 : 40000;
      if (l.kind == 6 || l.kind == 7)
        sweep.jumps.push_back(sweep_jump_of(l.line, 25000, l.line % 2 ? 15000 : 0));
    }
    write(name, script);
    std::ostringstream info;
    lcov_write(lines, sweep, (dir() / name).string(), info);
    write("script.info", info.str());
    std::string output;
    ASSERT_EQ(run("genhtml --quiet --branch-coverage --output-directory " +
                      (dir() / "html").string() + " " + (dir() / "script.info").string(),
                  &output),
              0)
        << name << ": " << output;
    // The script's own page shows the seed counts beside its lines.
    std::string page;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir() / "html")) {
      if (entry.path().filename() == std::string(name) + ".gcov.html")
        page = read_text(entry.path());
    }
    EXPECT_NE(page.find("40000"), std::string::npos) << name;
    std::filesystem::remove_all(dir() / "html");
  }
}
