// The sweep's findings as diagnostics: loops through the same lines are one
// finding, and the warnings come in line order whatever found them.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "report/sweep-report.h"
#include "script/script-read.h"

namespace {

// Lines 1-9: ':0:', ' ? 1 5;', ':1:', ' S 1;', ' J 1;', ':2:', ' M 1;',
// ' J 0;', '/'. The result below is made up to hold the cases at once.
const std::string image = ":0:\n ? 1 5;\n:1:\n S 1;\n J 1;\n:2:\n M 1;\n J 0;\n/\n";

sweep_result result() {
  sweep_result r;
  r.seed_from = 0;
  r.seed_to = 9;
  r.homes = 2;
  r.line_kind = {0, SCRIPT_LABEL, SCRIPT_JUMP_RANDOM, SCRIPT_LABEL, SCRIPT_STAY, SCRIPT_JUMP,
                 SCRIPT_LABEL, SCRIPT_MOTOR, SCRIPT_JUMP, SCRIPT_END};
  r.line_seeds = {0, 10, 10, 10, 10, 10, 0, 0, 0, 0};
  r.line_first_seed.assign(r.line_seeds.size(), 0);
  r.jumps.push_back({2, '?', 10, 0, 0, SWEEP_NONE});  // always taken
  r.count[static_cast<int>(sweep_class::never_home)] = 10;
  r.smallest[static_cast<int>(sweep_class::never_home)] = {0, 1, 2};
  // Three state cycles through lines 3-5 (different states, different turns).
  r.loops.push_back({{3, 4, 5}, 316711, 65535, 4, 3});
  r.loops.push_back({{3, 4, 5}, 316838, 65535, 5, 0});
  r.loops.push_back({{3, 4, 5}, 316710, 65535, 1, 8});
  return r;
}

TEST(SweepReport, LoopThroughTheSameLinesIsOneErrorAtItsFirstLine) {
  std::vector<check_diag> d = sweep_report_diagnostics("s.txt", image, result(), sweep_options{}.max_steps);
  ASSERT_GE(d.size(), 1u);
  EXPECT_TRUE(d[0].error);
  EXPECT_STREQ(d[0].finding, "never-home");
  EXPECT_EQ(d[0].line, 3u);
  EXPECT_EQ(d[0].column, 1u);
  EXPECT_EQ(d[0].message,
            "10 of 10 seeds never come home: they go round lines 3-5 for ever, with no home visit "
            "(each turn of the loop takes 316710 to 316838 steps and draws 65535 random numbers, so the random sequence itself repeats)");
  ASSERT_FALSE(d[0].notes.empty());
  // The replay stops where the state repeats: layoutrun would run for ever.
  EXPECT_EQ(d[0].notes[0].message, "replay: layoutcheck --explain 0 s.txt");
  size_t never_home = 0;
  for (const check_diag& x : d) never_home += x.finding != nullptr;
  EXPECT_EQ(never_home, 1u);
}

TEST(SweepReport, WarningsComeInLineOrder) {
  std::vector<check_diag> d = sweep_report_diagnostics("s.txt", image, result(), sweep_options{}.max_steps);
  std::vector<std::tuple<uint32_t, uint32_t, check_warning>> warnings;
  for (const check_diag& x : d) {
    if (!x.error) warnings.emplace_back(x.line, x.end_line, x.warning);
  }
  // Lines 7 and 8 no seed runs are one block, from its first line to its last.
  const std::vector<std::tuple<uint32_t, uint32_t, check_warning>> want = {
      {2, 0, check_warning::jump_always_taken}, {7, 8, check_warning::never_ran}};
  EXPECT_EQ(warnings, want);
}

TEST(SweepReport, ReplayOfAnotherHomeCountOrBudgetSaysSo) {
  sweep_result r = result();
  r.homes = 3;
  std::vector<check_diag> d = sweep_report_diagnostics("my script.txt", image, r, 500);
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d[0].notes[0].message, "replay: layoutcheck --explain 0 --homes 3 --max-steps 500 'my script.txt'");
}

}  // namespace
