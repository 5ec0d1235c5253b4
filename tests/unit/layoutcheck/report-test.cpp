// The report options on a command line, and the files of a sweep.
#include "layoutcheck/report.h"

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "report-fixture.h"

namespace {

// Parses the options as the program does (with its SCRIPT and --no-run) and
// returns the parse or rule error, "" when the line is good.
std::string check_line(std::vector<std::string> args, report_options* out = nullptr) {
  CLI::App app;
  report_options opts;
  std::vector<std::string> scripts;
  bool no_run = false, json = false;
  report_add_options(app, opts);
  app.add_option("script", scripts);
  app.add_flag("--no-run", no_run);
  app.add_flag("--json", json);
  // CLI11 takes a vector of arguments last one first, so the line is reversed before parsing.
  std::reverse(args.begin(), args.end());
  try {
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    // Errors found while parsing, such as a seed out of range, come back here; rules between
    // options are checked only on a line that parsed. Both give a plain string, so the table need
    // not tell them apart.
    return e.what();
  }
  // Copied before the rules are checked, so the caller gets the parsed options even when a rule
  // then fails; a parse error leaves them untouched.
  if (out != nullptr) *out = opts;
  // Only the number of scripts is passed on, so a.txt and b.txt in the rows need not exist.
  return report_check_options(opts, scripts.size(), no_run, json);
}

}  // namespace

using ReportOptions = ScratchDir;

TEST_F(ReportOptions, RulesBetweenTheOptions) {
  // An existing file, so that the last row is refused by the option check already, with no sweep
  // run.
  write("taken.dot", "x");
  const std::string taken = (dir() / "taken.dot").string();
  const std::string free = (dir() / "new.info").string();
  struct row {
    std::vector<std::string> args;
    // --explain and --dot take one script while --lcov accepts several. Standard output, '-', can
    // serve one report: --dot - alone is fine, but two reports on it, or one beside --json, are
    // refused. The seed's upper end is tried from both sides, 2147483647 further down and
    // 2147483648 here.
    std::string error;
  } rows[] = {
      {{"--explain", "7", "a.txt"}, ""},
      {{"--explain", "7", "a.txt", "b.txt"}, "--explain takes exactly one script"},
      {{"--explain", "7", "--lcov", free, "a.txt"}, "--explain cannot go with --lcov or --dot"},
      {{"--explain", "x", "a.txt"},
       "--explain: SEED must be a whole number from 0 to 2147483647, not 'x'"},
      {{"--explain", "-1", "a.txt"},
       "--explain: SEED must be a whole number from 0 to 2147483647, not '-1'"},
      {{"--explain", "2147483648", "a.txt"},
       "--explain: SEED must be a whole number from 0 to 2147483647, not '2147483648'"},
      {{"--explain", "7", "--no-run", "a.txt"},
       "--explain runs the script, which --no-run leaves out"},
      {{"--explain", "7", "--json", "a.txt"}, "--explain prints a trace, which --json cannot hold"},
      {{"--lcov", free, "a.txt", "b.txt"}, ""},
      {{"--dot", free, "a.txt", "b.txt"}, "--dot takes exactly one script"},
      {{"--lcov", free, "--no-run", "a.txt"},
       "--lcov and --dot report the sweep, which --no-run leaves out"},
      {{"--lcov", free, "--dot", free, "a.txt"}, "--lcov and --dot name the same file"},
      {{"--lcov", "-", "--dot", "-", "a.txt"}, "--lcov and --dot cannot both write to standard output ('-')"},
      {{"--dot", "-", "a.txt"}, ""},
      {{"--json", "--lcov", "-", "a.txt"},
       "--lcov - writes to standard output, which the JSON report needs; give it a file"},
      {{"--json", "--dot", "-", "--lcov", free, "a.txt"},
       "--dot - writes to standard output, which the JSON report needs; give it a file"},
      {{"--dot", taken, "a.txt"}, "cannot write " + taken + ": File exists"},
  };
  for (const row& r : rows) {
    std::string args;
    for (const std::string& a : r.args) args += a + " ";
    EXPECT_EQ(check_line(r.args), r.error) << args;
  }
  report_options opts;
  // The largest seed is inside the range, and it has to arrive unchanged in the options.
  ASSERT_EQ(check_line({"--explain", "2147483647", "a.txt"}, &opts), "");
  EXPECT_TRUE(opts.explain);
  EXPECT_EQ(opts.explain_seed, 2147483647u);
}

using ReportFiles = ScratchDir;

// Both files of a sweep, each written whole; a file that appeared meanwhile
// is left as it is and reported.
TEST_F(ReportFiles, SweepFilesAreWrittenWholeAndNeverOverAFile) {
  report_options opts;
  opts.lcov_path = (dir() / "cover.info").string();
  opts.dot_path = (dir() / "graph.dot").string();
  const std::string script = example("station-shuttle.txt");
  sweep_result sweep;
  // A hand-made sweep, 50 entries of 3, stands in for a run; the checks below look at names and
  // paths, not at counts.
  sweep.line_seeds.assign(50, 3);
  report_files files;
  report_add_sweep(opts, "examples/station-shuttle.txt", script, sweep, nullptr, files);
  // A second script goes into the same collection, so one lcov file must hold a record for each.
  // The name "-" is reported as <stdin> rather than made into a path.
  report_add_sweep(opts, "-", script, sweep, nullptr, files);
  ASSERT_EQ(report_write_files(opts, files), "");
  std::string info = read_text(opts.lcov_path);
  EXPECT_NE(info.find("SF:/"), std::string::npos) << info;  // absolute, for genhtml
  EXPECT_NE(info.find("/examples/station-shuttle.txt\n"), std::string::npos) << info;
  EXPECT_NE(info.find("SF:<stdin>\n"), std::string::npos) << info;
  // The graph's label is the bare file name, without the examples folder that the script was given
  // with.
  EXPECT_NE(read_text(opts.dot_path).find("label=\"station-shuttle.txt\""), std::string::npos);

  write("late.dot", "someone else's\n");
  opts.dot_path = (dir() / "late.dot").string();
  // cover.info exists from the first write and would be refused as well, so the path is cleared to
  // leave late.dot as the only file in question.
  opts.lcov_path.clear();
  EXPECT_EQ(report_write_files(opts, files), "cannot write " + opts.dot_path + ": File exists");
  EXPECT_EQ(read_text(opts.dot_path), "someone else's\n");
}
