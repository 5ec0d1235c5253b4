// A seed's run as data: each event knows the output line its trace line stands
// on, and the run knows where its trace begins, so no reader of the run has
// to find them in the text.
#include "report/timeline.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines layoutrun numbers: "t (LINE n) ...".
bool numbered(const std::string& line) {
  const size_t mark = line.find(" (LINE ");
  return mark != std::string::npos && mark > 0 &&
         line.find_first_not_of("0123456789") == mark;
}

struct run_row {
  const char* name;
  const char* script;
  uint64_t max_lines;
  timeline_end end;
  size_t events;
};

// Every command of the stubs (those whose event comes before the line's text
// and those after it), home visits between them, and a run cut by the budget.
const char* const EVERY_COMMAND =
    " D 1 2;\n"
    " M 1;\n"
    ":0:\n"
    " T 1 2;\n"
    " U;\n"
    " R 10 1 2 3;\n"
    " X 5 4;\n"
    " A 1 1;\n"
    " A 1 0;\n"
    " S 2;\n"
    " Z 15;\n"
    " D 2 1;\n"
    " M 0;\n"
    " M 1;\n"
    " J 0;\n"
    "/\n";

const run_row RUNS[] = {
    {"every command", EVERY_COMMAND, 2000, timeline_end::home, 0},
    {"cut by the line budget at the run-until", EVERY_COMMAND, 4, timeline_end::line_budget, 4},
    {"cut by the line budget before it", EVERY_COMMAND, 3, timeline_end::line_budget, 3},
};

}  // namespace

TEST(TimelineRun, EachEventStandsOnItsTraceLine) {
  for (const run_row& row : RUNS) {
    SCOPED_TRACE(row.name);
    timeline_options options;
    options.homes = 2;
    options.max_lines = row.max_lines;
    const timeline_run_result run = timeline_run(row.script, options);
    EXPECT_EQ(run.end, row.end);
    if (row.events != 0) {
      EXPECT_EQ(run.events.size(), row.events);
    }
    ASSERT_EQ(run.event_output_lines.size(), run.events.size());
    const std::vector<std::string> lines = lines_of(run.output);
    ASSERT_TRUE(run.trace_start.has_value());
    ASSERT_LT(*run.trace_start, lines.size());
    EXPECT_EQ(lines[*run.trace_start], "*** EXECUTION TRACE");
    // The events' lines are the numbered lines, in order, with their numbers.
    std::vector<uint64_t> want;
    for (size_t i = 0; i < lines.size() && want.size() < run.events.size(); ++i) {
      if (numbered(lines[i])) want.push_back(i + 1);
    }
    EXPECT_EQ(run.event_output_lines, want);
    for (size_t i = 0; i < run.events.size(); ++i) {
      const uint64_t at = run.event_output_lines[i];
      ASSERT_GE(at, 1u);
      ASSERT_LE(at, lines.size());
      EXPECT_EQ(lines[at - 1].rfind(std::to_string(run.events[i].trace_line) + " (LINE " +
                                        std::to_string(run.events[i].script_line) + ") ",
                                    0),
                0u)
          << lines[at - 1];
    }
  }
}

TEST(TimelineRun, AScriptThePassesStopHasNoTrace) {
  const timeline_run_result run = timeline_run(" M 1;\n Q 1;\n/\n", {});
  EXPECT_EQ(run.end, timeline_end::fatal);
  EXPECT_FALSE(run.trace_start.has_value());
  EXPECT_TRUE(run.events.empty());
  EXPECT_TRUE(run.event_output_lines.empty());
}
