// The layout's findings as the reports give them, on a made-up sweep of the
// reverse-loop example on its layout: each fault an error at its line with
// its parts named and a replay on the layout; a sensor jump the layout
// decides said so in place of its jump warning; names in the coverage table;
// the cycle's seconds.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "check/check-report.h"
#include "layout/layout-file.h"
#include "report/layout-findings.h"
#include "report/sweep-report.h"

namespace {

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct fixture {
  std::string image = read(EXAMPLES_DIR "/ato-reverse.txt");
  layout_file_result file =
      layout_file_parse(read(EXAMPLES_DIR "/ato-reverse.layout.toml"), "ato-reverse.layout.toml");
  report_layout layout = report_layout_read("my layout.toml", file.desc, image);
};

// Every line of ato-reverse.txt run by all 100 seeds, its '$ 2 6 0' (line 26)
// never jumping; the run on line 37 (R 16 1 4 5) meets a buffer stop, the
// main line is reversed under the train on line 40 (D 1 2).
sweep_result result() {
  fixture f;
  sweep_result r;
  r.seed_from = 0;
  r.seed_to = 99;
  r.homes = 2;
  r.line_kind.assign(f.layout.lines.lines.size() + 1, 0);
  for (const script_line& l : f.layout.lines.lines) r.line_kind[l.line] = static_cast<uint8_t>(l.kind);
  r.line_seeds.assign(r.line_kind.size(), 100);
  r.line_first_seed.assign(r.line_kind.size(), 0);
  r.jumps.push_back({26, '$', 0, 100, SWEEP_NONE, 0});  // never taken
  r.count[static_cast<int>(sweep_class::home)] = 100;
  r.layout_findings.push_back({layout_event_kind::buffer_stop, 0, 37, 7, 3});
  r.layout_findings.push_back({layout_event_kind::section_reversed, 1, 40, 100, 0});
  r.cycle_ms = {4, 38000, 41204, 60500, 60500};
  return r;
}

TEST(LayoutFindings, EveryFaultHasItsOwnIdMessageAndHint) {
  fixture f;
  ASSERT_TRUE(f.file.ok());
  std::set<std::string> ids;
  size_t faults = 0;
  for (int k = 0; k <= static_cast<int>(layout_event_kind::halted); ++k) {
    const auto kind = static_cast<layout_event_kind>(k);
    if (!layout_event_is_fault(kind)) continue;
    ++faults;
    const layout_finding_words w = layout_finding_of(f.layout, {kind, 5, 37, 1, 0});
    ASSERT_NE(w.id, nullptr);
    EXPECT_TRUE(w.error) << w.id;
    EXPECT_FALSE(w.message.empty()) << w.id;
    EXPECT_FALSE(w.hint.empty()) << w.id;
    EXPECT_EQ(std::string(w.id).find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string::npos) << w.id;
    ids.insert(w.id);
  }
  EXPECT_EQ(ids.size(), faults);
}

TEST(LayoutFindings, FaultsAreErrorsAtTheirStatementWithPartsNamed) {
  fixture f;
  const std::vector<check_diag> d = sweep_report_diagnostics("s.txt", f.image, result(), sweep_options{}.max_steps,
                                                             &f.layout);
  ASSERT_GE(d.size(), 2u);
  EXPECT_TRUE(d[0].error);
  EXPECT_STREQ(d[0].finding, "buffer-stop");
  EXPECT_EQ(d[0].line, 37u);
  EXPECT_EQ(d[0].column, 2u);
  // The run on line 37 waits for its stop sensor, loop_halt (5).
  EXPECT_EQ(d[0].message,
            "the train runs into a buffer stop before it reaches loop_halt (5) (7 of 100 seeds, the first seed 3)");
  ASSERT_EQ(d[0].notes.size(), 1u);
  EXPECT_TRUE(d[0].notes[0].replay);
  EXPECT_EQ(d[0].notes[0].message, "replay: layoutcheck --explain 3 --layout 'my layout.toml' s.txt");
  EXPECT_FALSE(d[0].hint.empty());
  EXPECT_STREQ(d[1].finding, "section-reversed");
  EXPECT_EQ(d[1].message,
            "track section main (1) is reversed under the running train (100 of 100 seeds, the first seed 0)");
}

TEST(LayoutFindings, EveryReplayOfASweepOnALayoutRunsOnIt) {
  fixture f;
  sweep_result r = result();
  r.count[static_cast<int>(sweep_class::home)] = 90;
  r.count[static_cast<int>(sweep_class::never_home)] = 7;
  r.smallest[static_cast<int>(sweep_class::never_home)] = {3};
  r.loops.push_back({{37}, 10, 10, 7, 3});
  r.count[static_cast<int>(sweep_class::fatal)] = 3;
  r.smallest[static_cast<int>(sweep_class::fatal)] = {5};
  r.fatals.push_back({53, 3, 5});
  // layoutrun knows no layout: a run that ends is replayed by --explain too.
  for (const check_diag& d : sweep_report_diagnostics("s.txt", f.image, r, sweep_options{}.max_steps, &f.layout)) {
    for (const check_note& n : d.notes) {
      if (n.replay) {
        EXPECT_NE(n.message.find(" --layout 'my layout.toml' s.txt"), std::string::npos) << n.message;
      }
    }
  }
  const nlohmann::ordered_json j = sweep_report_json("s.txt", r, sweep_options{}.max_steps, &f.layout);
  EXPECT_EQ(j["classes"]["fatal"]["replay"], "layoutcheck --explain 5 --layout 'my layout.toml' s.txt");
  EXPECT_EQ(j["classes"]["never_home"]["replay"], "layoutcheck --explain 3 --layout 'my layout.toml' s.txt");
  EXPECT_EQ(j["loops"][0]["replay"], "layoutcheck --explain 3 --layout 'my layout.toml' s.txt");
  EXPECT_EQ(j["fatals"][0]["replay"], "layoutcheck --explain 5 --layout 'my layout.toml' s.txt");
}

TEST(LayoutFindings, WithoutALayoutTheFaultsAreNotReported) {
  fixture f;
  for (const check_diag& d : sweep_report_diagnostics("s.txt", f.image, result(), sweep_options{}.max_steps))
    EXPECT_EQ(d.finding, nullptr) << d.message;
}

TEST(LayoutFindings, ASensorJumpTheLayoutDecidesSaysWhy) {
  fixture f;
  // '$ 2 6 0' reads loop_occupied (6), which is off the track: the seed
  // decides it, so its jump warning stays as it is.
  std::vector<check_diag> d = sweep_report_diagnostics("s.txt", f.image, result(), 1000, &f.layout);
  const check_diag& off = d.back();
  EXPECT_EQ(off.line, 26u);
  EXPECT_EQ(off.finding, nullptr);
  EXPECT_EQ(off.warning, check_warning::jump_never_taken);

  // The same line reading loop_halt (5), on the track: never taken when it
  // reads 0 is a train always there; when it reads 1, never there.
  for (const char* reads : {"0", "1"}) {
    fixture g;
    const size_t at = g.image.find(" $ 2 6 0;");
    ASSERT_NE(at, std::string::npos);
    g.image.replace(at, 9, std::string(" $ 2 5 ") + reads + ";");
    g.layout = report_layout_read("l.toml", g.file.desc, g.image);
    d = sweep_report_diagnostics("s.txt", g.image, result(), sweep_options{}.max_steps, &g.layout);
    const check_diag& on = d.back();
    EXPECT_FALSE(on.error);
    EXPECT_EQ(on.warning, check_warning::jump_never_taken);
    EXPECT_EQ(on.line, 26u);
    if (std::string(reads) == "0") {
      EXPECT_STREQ(on.finding, "always-at-sensor");
      EXPECT_EQ(on.message, "the train is always at loop_halt (5) here: the '$' jump is never taken, in all 100 "
                            "seeds that run it");
    } else {
      EXPECT_STREQ(on.finding, "never-at-sensor");
      EXPECT_EQ(on.message, "the train can never be at loop_halt (5) here: the '$' jump is never taken, in all "
                            "100 seeds that run it");
    }
    ASSERT_EQ(on.notes.size(), 1u);
    EXPECT_EQ(on.notes[0].message, "replay: layoutcheck --explain 0 --layout l.toml s.txt");
    // --json keeps the warning's name, which switches it, beside the finding.
    check_result cr;
    cr.diags = {on};
    const nlohmann::ordered_json j = check_report_json("s.txt", cr, false);
    EXPECT_EQ(j["diagnostics"][0]["warning"], "jump-never-taken");
    EXPECT_EQ(j["diagnostics"][0]["finding"], on.finding);
  }
}

TEST(LayoutFindings, ReportsNameThePartsAndTheCycleTime) {
  fixture f;
  const sweep_result r = result();
  const std::string summary = sweep_report_summary("s.txt", r, 100, 8192, &f.layout);
  EXPECT_NE(summary.find("; a home-to-home cycle on the layout takes min 38.00 s, median 41.20 s, max 60.50 s\n"),
            std::string::npos)
      << summary;
  EXPECT_EQ(sweep_report_summary("s.txt", r, 100, 8192).find("home-to-home"), std::string::npos);

  const std::string details = sweep_report_details("s.txt", f.image, r, &f.layout);
  EXPECT_NE(details.find("R 16 1 4 5;  [deceleration profile gentle (1), brake at sensor loop_brake (4), "
                         "stop at sensor loop_halt (5)]\n"),
            std::string::npos)
      << details;
  EXPECT_NE(details.find("T 1 1;  [turnout junction (1)]\n"), std::string::npos);
  EXPECT_EQ(sweep_report_details("s.txt", f.image, r).find('['), std::string::npos);

  const nlohmann::ordered_json j = sweep_report_json("s.txt", r, sweep_options{}.max_steps, &f.layout);
  ASSERT_EQ(j["layout_findings"].size(), 2u);
  const nlohmann::ordered_json& first = j["layout_findings"][0];
  EXPECT_EQ(first["line"], 37);
  EXPECT_EQ(first["finding"], "buffer-stop");
  EXPECT_EQ(first["part"], nullptr);
  EXPECT_EQ(first["seeds"], 7);
  EXPECT_EQ(first["first_seed"], 3);
  EXPECT_EQ(first["replay"], "layoutcheck --explain 3 --layout 'my layout.toml' s.txt");
  const nlohmann::ordered_json part = {{"kind", "track"}, {"number", 1}, {"name", "main"}};
  EXPECT_EQ(j["layout_findings"][1]["part"], part);
  EXPECT_EQ(j["cycles"]["seconds"]["median"], 41.204);
  EXPECT_FALSE(sweep_report_json("s.txt", r, 1).contains("layout_findings"));
}

}  // namespace
