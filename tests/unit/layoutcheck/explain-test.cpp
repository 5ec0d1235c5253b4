// One seed explained: without its annotation lines it is layoutrun's trace,
// and the annotations name each draw and what it decided.
#include "report/explain.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "report-fixture.h"

namespace {

std::string explain(const std::string& script, uint32_t seed, int32_t homes,
                    explain_end expected = explain_end::home, uint64_t max_steps = 0) {
  std::ostringstream out;
  EXPECT_EQ(explain_run(script, {seed, homes, max_steps}, out), expected) << "seed " << seed;
  return out.str();
}

std::string without_annotations(const std::string& text) {
  std::istringstream in(text);
  std::string kept, line;
  while (std::getline(in, line)) {
    if (line.rfind(EXPLAIN_MARK, 0) != 0) kept += line + "\n";
  }
  return kept;
}

// Lines 1-8 with seed 0, whose draws are 15, 85, 792, 13933, ...
const char* const DRAWS =
    ":0:\n"
    " ? 1 5;\n"
    " J 0;\n"
    ":1:\n"
    " $ 2 3 1;\n"
    " X 20 1;\n"
    " ? 0 10;\n"
    ":2:\n"
    " J 0;\n"
    "/\n";

}  // namespace

TEST(Explain, EveryDrawWithItsLineValueThresholdAndOutcome) {
  EXPECT_EQ(explain(DRAWS, 0, 2),
            "*** EXECUTION TRACE\n"
            "HOME POSITION\n"
            "  > LINE 2: '? 1 5': drew 15, below threshold 32767 (probability 5 in 10): jump to "
            "label 1 (LINE 4)\n"
            "  > LINE 5: '$ 2 3 1': sensor 3 read 0 (drew 85, odd), jumps on 1: no jump\n"
            "1 (LINE 6) RUN-TO SPEEDSTEP=20 SNPASS=1\n"
            "  > LINE 6: the run ends at its first poll, which drew 792 (not used)\n"
            "  > LINE 7: '? 0 10': probability 10 in 10, no draw: jump to label 0 (LINE 1)\n"
            "HOME POSITION\n");
}

class ExplainTrace : public ScratchDir {};

// Annotations only add lines: what remains is what layoutrun prints from
// "*** EXECUTION TRACE" on, for the examples, seeds across the whole period
// and both ends of it, and several home counts.
TEST_F(ExplainTrace, WithoutAnnotationsItIsLayoutrunsTrace) {
  for (const char* name : EXAMPLES) {
    std::string script = example(name);
    write(name, script);
    for (uint32_t seed : {0u, 1u, 7u, 4242u, 65534u, 65535u, 200000u}) {
      for (int32_t homes : {1, 4}) {
        std::string expected;
        run(std::string(LAYOUTRUN_PATH) + " -r " + std::to_string(seed) + " -h " +
                std::to_string(homes) + " " + (dir() / name).string(),
            &expected);
        expected.erase(0, expected.find("*** EXECUTION TRACE"));
        std::string explained = explain(script, seed, homes);
        EXPECT_EQ(without_annotations(explained), expected) << name << " seed " << seed;
        // The examples draw only after their first home position.
        if (homes > 1) {
          EXPECT_NE(explained.find(EXPLAIN_MARK), std::string::npos) << name << " seed " << seed;
        }
      }
    }
  }
}

// A run that ends at the end of script memory ends with the same fatal lines.
TEST_F(ExplainTrace, RunStoppedByAFatalErrorEndsAsLayoutrunsDoes) {
  std::string script = ":0:\n $ 1 1 1;\n A 1 1;\n J 0;\n:1:\n M 0;\n#";
  script.resize(8191, '-');
  script += '\n';
  write("fatal.txt", script);
  for (uint32_t seed : {0u, 3u, 11u}) {
    std::string expected;
    run(std::string(LAYOUTRUN_PATH) + " -r " + std::to_string(seed) + " -h 20 " +
            (dir() / "fatal.txt").string(),
        &expected);
    expected.erase(0, expected.find("*** EXECUTION TRACE"));
    ASSERT_NE(expected.find("INTERNAL ERROR"), std::string::npos) << expected;
    EXPECT_EQ(without_annotations(explain(script, seed, 20, explain_end::fatal)), expected)
        << "seed " << seed;
  }
}

// A run back in a state it was in, with no home visit since, loops for ever:
// the explanation ends there and says so.
TEST(Explain, RunThatRepeatsAStateWithoutHomeEndsAsNeverHome) {
  EXPECT_EQ(explain(":0:\n M 1;\n:1:\n A 1 1;\n J 1;\n/\n", 0, 2, explain_end::never_home),
            "*** EXECUTION TRACE\n"
            "HOME POSITION\n"
            "1 (LINE 2) MOTOR ON\n"
            "2 (LINE 4) ACCESSARY-ON AC=1\n"
            "3 (LINE 4) ACCESSARY-ON AC=1\n"
            "  > LINE 4: the run is back in the state it was in after trace line 2, with no home"
            " visit since: it never comes home (layoutrun runs on for ever)\n");
}

// A loop that draws only repeats its state once the random source has gone
// round its whole period; the lines up to there are layoutrun's.
TEST_F(ExplainTrace, LoopThatDrawsIsFoundAfterTheWholePeriod) {
  const std::string script = example("broken-never-home.txt");
  write("broken.txt", script);
  std::string text = explain(script, 1, 2, explain_end::never_home);
  std::string kept = without_annotations(text);
  const size_t lines = static_cast<size_t>(std::count(kept.begin(), kept.end(), '\n'));
  EXPECT_GT(lines, 65535u);
  std::string expected;
  run(std::string(LAYOUTRUN_PATH) + " -r 1 -h 2 " + (dir() / "broken.txt").string() +
          " | sed -n '/EXECUTION TRACE/,$p' | head -n " + std::to_string(lines),
      &expected);
  EXPECT_TRUE(kept == expected) << "the explanation differs from layoutrun's trace";
  EXPECT_NE(text.find("it never comes home"), std::string::npos);
}

// A run that never comes home is cut at the step budget, and says so.
TEST(Explain, RunWithoutHomeStopsAtTheStepBudget) {
  std::string text =
      explain(":0:\n M 1;\n:1:\n A 1 1;\n J 1;\n/\n", 0, 2, explain_end::step_budget, 7);
  EXPECT_EQ(text,
            "*** EXECUTION TRACE\n"
            "HOME POSITION\n"
            "1 (LINE 2) MOTOR ON\n"
            "  > LINE 3: no 2 home visits in 7 steps: stopped here (layoutrun runs on)\n");
}

// The notes as data stand where explain_run writes its annotation lines and
// say the same, for draws of every kind, a loop, the step budget and the
// examples' runs; a trace-line limit ends the notes at that line.
TEST_F(ExplainTrace, NotesAsDataAreTheAnnotationLines) {
  struct run_case {
    std::string script;
    uint32_t seed;
    int32_t homes;
    uint64_t max_steps;
  };
  std::vector<run_case> cases = {{DRAWS, 0, 2, 0},
                                 {":0:\n M 1;\n:1:\n A 1 1;\n J 1;\n/\n", 0, 2, 0},
                                 {":0:\n M 1;\n:1:\n A 1 1;\n J 1;\n/\n", 0, 2, 7}};
  for (const char* name : EXAMPLES) {
    for (uint32_t seed : {1u, 7u, 65535u}) cases.push_back({example(name), seed, 4, 0});
  }
  for (const run_case& c : cases) {
    const explain_options options{c.seed, c.homes, c.max_steps};
    std::ostringstream out;
    const explain_end end = explain_run(c.script, options, out);
    std::vector<explain_note> notes;
    EXPECT_EQ(explain_notes(c.script, options, notes), end);
    std::istringstream trace(without_annotations(out.str()));
    std::string rebuilt, line;
    uint64_t lines = 0;
    size_t next = 0;
    auto put_notes = [&] {
      for (; next < notes.size() && notes[next].after_lines == lines; ++next) {
        rebuilt += std::string(EXPLAIN_MARK) + "LINE " + std::to_string(notes[next].line) + ": " +
                   notes[next].text + "\n";
      }
    };
    while (std::getline(trace, line)) {
      rebuilt += line + "\n";
      ++lines;
      put_notes();
    }
    EXPECT_EQ(next, notes.size()) << "seed " << c.seed;
    EXPECT_EQ(rebuilt, out.str()) << "seed " << c.seed;
  }

  std::vector<explain_note> cut;
  explain_options options{7, 1000, 0};
  options.max_trace_lines = 50;
  EXPECT_EQ(explain_notes(example("ato-reverse.txt"), options, cut), explain_end::step_budget);
  ASSERT_FALSE(cut.empty());
  std::vector<explain_note> whole;
  options.max_trace_lines = 0;
  options.homes = 2;
  explain_notes(example("ato-reverse.txt"), options, whole);
  EXPECT_LE(cut.back().after_lines, 60u);
  EXPECT_EQ(cut.front().text, whole.front().text);
}
