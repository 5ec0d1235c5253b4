// The library entry of a run: snapshots, the discarding sink, the fatal record
// and the reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_set>

#include "emulator/fatal-stub.h"
#include "script/script-exec.h"
#include "script/script-table.h"
#include "run-fixture.h"
#include "run-jobs.h"

namespace {

std::string example(const char* name) {
  return read_text(std::string(LAYOUTRUN_EXAMPLES_DIR) + "/" + name);
}

// Loads and checks a script and starts its run with a seed.
void start(const std::string& image, uint32_t seed) {
  emu_run_reset();
  emu_run_seed(seed);
  RunFixture::load(image);
  emu_run_check();
  emu_run_start();
}

// The trace without the trace line numbers, which count on across a restore.
std::string unnumbered(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
    size_t from = start;
    while (from < end && text[from] >= '0' && text[from] <= '9') ++from;
    if (text.compare(from, 7, " (LINE ") != 0) from = start;
    out.append(text, from, end - from);
    start = end;
  }
  return out;
}

void steps(int n) {
  for (int i = 0; i < n; ++i) emu_run_step();
}

using EmuRun = RunFixture;

// Restoring a saved state replays exactly the same continuation, for a script
// that draws (sensor and random jumps), queues turnouts and records directions.
TEST_F(EmuRun, RestoredStateGoesOnAsFromTheSave) {
  for (uint32_t seed : {0u, 7u, 4321u}) {
    start(example("ato-reverse.txt"), seed);
    steps(37);
    emu_run_state saved;
    emu_run_save(saved);
    clear_output();
    steps(400);
    std::string first = unnumbered(output());
    emu_run_state after;
    emu_run_save(after);

    emu_run_restore(saved);
    clear_output();
    steps(400);
    EXPECT_EQ(unnumbered(output()), first) << "seed " << seed;
    emu_run_state again;
    emu_run_save(again);
    EXPECT_TRUE(again == after);
    EXPECT_EQ(emu_run_hash(again), emu_run_hash(after));
    EXPECT_FALSE(again == saved);
  }
}

// Each member of the state counts in the comparison and the hash.
TEST_F(EmuRun, EveryMemberOfTheStateCounts) {
  start(example("ato-reverse.txt"), 3);
  steps(20);
  emu_run_state base;
  emu_run_save(base);
  auto variants = [&] {
    std::vector<emu_run_state> list(9, base);
    list[0].random.y16 ^= 1;
    list[1].cursor.memaddr += 1;
    list[2].script.st.state += 1;
    list[3].script.st.param[3] ^= 1;
    list[4].script.lineno += 1;
    list[5].turnouts.sw_tmr += 1;
    list[6].turnouts.queue[4].id = 9;
    list[7].pattern_state += 1;
    list[8].directions.turnout[21] ^= 1;
    return list;
  }();
  std::unordered_set<emu_run_state> seen{base};
  for (size_t i = 0; i < variants.size(); ++i) {
    EXPECT_FALSE(variants[i] == base) << "member " << i;
    EXPECT_NE(emu_run_hash(variants[i]), emu_run_hash(base)) << "member " << i;
    seen.insert(variants[i]);
  }
  EXPECT_EQ(seen.size(), variants.size() + 1);
}

// The record's parameters past those its next steps read
// (script_params_read) decide nothing: a step from a state with other values
// there prints the same and comes to the same state but for the parameters
// its own next steps do not read. Every step of runs through every kind of
// line, from every kind of record, holds it; so, step by step, does a run.
TEST_F(EmuRun, ParametersPastThoseTheStepsReadDecideNothing) {
  const std::string every_kind =
      ":0:\n M 1;\n # a comment\n D 1 2;\n T 3 2;\n U;\n R 20 1 3 4;\n A 2 1;\n S 2;\n Z 3;\n"
      " X 5 1;\n $ 1 2 1;\n ? 0 5;\n:1:\n A 2 0;\n J 0;\n/\n";
  auto dead_cleared = [](emu_run_state s) {
    for (int i = script_params_read(s.script.st.state); i < SCRIPT_PARAMS_MAX; ++i) s.script.st.param[i] = 0;
    return s;
  };
  for (const std::string& script : {example("ato-reverse.txt"), example("station-shuttle.txt"), every_kind}) {
    for (uint32_t seed : {1u, 99u}) {
      start(script, seed);
      int checked = 0;
      for (int step = 0; step < 1500; ++step) {
        emu_run_state now;
        emu_run_save(now);
        const int read = script_params_read(now.script.st.state);
        if (read < SCRIPT_PARAMS_MAX) {
          emu_run_state other = now;
          for (int i = read; i < SCRIPT_PARAMS_MAX; ++i) other.script.st.param[i] ^= static_cast<uint8_t>(0xA5 + i);
          emu_run_restore(other);
          clear_output();
          emu_run_step();
          const std::string printed = unnumbered(output());
          emu_run_state after_other;
          emu_run_save(after_other);
          emu_run_restore(now);
          clear_output();
          emu_run_step();
          ASSERT_EQ(unnumbered(output()), printed) << "seed " << seed << " step " << step;
          emu_run_state after;
          emu_run_save(after);
          ASSERT_TRUE(dead_cleared(after) == dead_cleared(after_other))
              << "seed " << seed << " step " << step << " kind " << now.script.st.state;
          ++checked;
        } else {
          emu_run_step();
        }
      }
      EXPECT_GT(checked, 500);
    }
  }
}

// A discarding run formats nothing, yet counts the same trace lines and stops
// with the same fatal record as a run that prints.
TEST_F(EmuRun, DiscardingRunCountsWhatAPrintingRunPrints) {
  const run_job runs[] = {
      {example("ato-reverse.txt"), OP_SCRIPT, 11, 3000},
      {example("station-shuttle.txt"), OP_SCRIPT, 5, 3000},
      {"", OP_REVERSE, 2, 500},
      {":0:\n M 1;\n R 1 1 1 1;\n J 0;\n X 1 2;\n", OP_SCRIPT, 0, 50},  // runs off its end
  };
  for (const run_job& job : runs) {
    std::string printed = run_alone(job);
    fatal_record printed_fatal = fatal_last();
    size_t lines = 0;
    for (size_t at = printed.find(" (LINE "); at != std::string::npos; at = printed.find(" (LINE ", at + 1)) ++lines;

    emu_out_discard();
    emu_run_reset();
    emu_run_seed(job.seed);
    bool stopped = false;
    try {
      if (job.pattern == OP_SCRIPT) {
        load(job.image);
        emu_run_check();
      } else {
        emu_run_select(job.pattern);
      }
      emu_run_start();
      steps(job.steps);
    } catch (const emu_stop&) {
      stopped = true;
    }
    EXPECT_EQ(emu_run_trace_lines(), lines);
    EXPECT_EQ(stopped, printed.find("[stopped]") != std::string::npos);
    EXPECT_EQ(fatal_last().code, printed_fatal.code);
    EXPECT_EQ(fatal_last().line, printed_fatal.line);
    emu_out_to_callback(append_output, &printed);
    size_t before = printed.size();
    emu_out_flush();
    EXPECT_EQ(printed.size(), before);  // nothing was kept for later either
  }
}

// The record of each reporter, taken before its line is printed.
TEST_F(EmuRun, FatalRecordSaysWhatWasReported) {
  struct Case {
    const char* script;
    fatal_record want;
    const char* message;
    const char* line;
  };
  using E = script_error;
  using D = fatal_detail;
  const Case cases[] = {
      {":0:\n J 70;\n", {1, true, 2, E::parameter_range, 'J', 0, 7, D::value, 70},
       "LABEL OUT OF RANGE", "FATAL ERROR (1) AT LINE 2. LABEL OUT OF RANGE: 70\n"},
      {":0:\n K;\n", {3, true, 2, E::statement_unknown, 'K', 0, 5, D::character, 'K'},
       "UNKNOWN STATEMENT", "FATAL ERROR (3) AT LINE 2. UNKNOWN STATEMENT: K\n"},
      {":0:\n M 1 x;\n J 0;\n", {4, false, 0, E::not_closed, 'M', 1, 9, D::none, 0}, nullptr,
       "FATAL ERROR (4)\n"},
      {":0:\n M 2;\n", {1, true, 2, E::parameter_range, 'M', 0, 7, D::none, 2},
       "BOOLEAN VALUE OUT OF RANGE", "FATAL ERROR (1) AT LINE 2. BOOLEAN VALUE OUT OF RANGE\n"},
      {":0:\n \x01;\n", {3, true, 2, E::statement_unknown, 1, 0, 5, D::character, 1},
       "UNKNOWN STATEMENT", "FATAL ERROR (3) AT LINE 2. UNKNOWN STATEMENT: \x01\n"},
      {":0:\n R 1 2\t;\n", {1, true, 2, E::missing_parameters, 'R', 2, 11, D::none, 0},
       "MISSING PARAMETERS", "FATAL ERROR (1) AT LINE 2. MISSING PARAMETERS\n"},
      {":0:\n $ 0 3 2;\n", {1, true, 2, E::parameter_range, '$', 2, 11, D::none, 2},
       "BOOLEAN VALUE OUT OF RANGE", "FATAL ERROR (1) AT LINE 2. BOOLEAN VALUE OUT OF RANGE\n"},
      {":0:\n J 5;\n/\n", {5, true, 2, E::label_undefined, 'J', 0, 7, D::value, 5},
       "LABEL UNDEFINED", "FATAL ERROR (5) AT LINE 2. LABEL UNDEFINED: 5\n"},
      {":0:\n:64:\n", {1, true, 2, E::label_range, 0, 0, 5, D::value, 64}, "ILLEGAL LABEL",
       "FATAL ERROR (1) AT LINE 2. ILLEGAL LABEL: 64\n"},
      {":0:\n:12 :\n", {4, true, 2, E::label_syntax, 0, 0, 7, D::none, 12}, "SYNTAX ERROR",
       "FATAL ERROR (4) AT LINE 2. SYNTAX ERROR\n"},
      {":0:\nJ 0;\n", {2, true, 2, E::directive_unknown, 0, 0, 4, D::character, 'J'},
       "UNKNOWN DIRECTIVE", "FATAL ERROR (2) AT LINE 2. UNKNOWN DIRECTIVE: J\n"},
      {":0:\n M 1;\n/\n", {1, true, 3, E::reachable_end, 0, 0, 10, D::none, 0},
       "REACHABLITY TO END-OF-SCRIPT", "FATAL ERROR (1) AT LINE 3. REACHABLITY TO END-OF-SCRIPT\n"},
  };
  for (const Case& c : cases) {
    emu_run_reset();
    load(c.script);
    clear_output();
    EXPECT_THROW(emu_run_check(), emu_stop) << c.script;
    const fatal_record& got = fatal_last();
    EXPECT_EQ(got.code, c.want.code) << c.script;
    EXPECT_EQ(got.has_line, c.want.has_line) << c.script;
    EXPECT_EQ(got.line, c.want.line) << c.script;
    EXPECT_EQ(got.error, c.want.error) << c.script;
    EXPECT_EQ(got.statement, c.want.statement) << c.script;
    EXPECT_EQ(got.param, c.want.param) << c.script;
    EXPECT_EQ(got.offset, c.want.offset) << c.script;
    EXPECT_EQ(fatal_message(got) == nullptr, c.message == nullptr) << c.script;
    if (fatal_message(got) && c.message) {
      EXPECT_STREQ(fatal_message(got), c.message);
    }
    EXPECT_EQ(got.detail, c.want.detail) << c.script;
    EXPECT_EQ(got.value, c.want.value) << c.script;
    std::string out = output();
    EXPECT_EQ(out.substr(out.find("FATAL")), c.line);
    // The line the reporter printed is the record's line as fatal_format makes it.
    const fatal_line line = fatal_format(got);
    EXPECT_EQ(std::string(line.text, line.size) + "\n", c.line);
  }
  emu_run_reset();
  EXPECT_EQ(fatal_last().code, 0);
  EXPECT_EQ(fatal_message(fatal_last()), nullptr);
}

// After a reset nothing of the previous run shows: a run after a run with
// monitors, turnouts, labels and a longer image prints what it prints first.
TEST_F(EmuRun, ResetLeavesNothingOfThePreviousRun) {
  const run_job fresh{":0:\n M 1;\n $ 0 4 1;\n J 0;\n/\n", OP_SCRIPT, 9, 40};
  std::string first = run_alone(fresh);
  emu_run_reset();
  monitor_track(1);
  monitor_turnout(3);
  run_alone({example("oval-crossing.txt"), OP_SCRIPT, 1, 300});
  EXPECT_EQ(run_alone(fresh), first);
}

}  // namespace
