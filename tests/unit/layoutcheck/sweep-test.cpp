// Sweep: every seed's run against layoutrun's own trace, and the sweep's
// answers for scripts whose outcome per seed is known in advance.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "control/random.h"
#include "emulator/emu-out.h"
#include "emulator/emu-run.h"
#include "emulator/fatal-stub.h"
#include "sweep/sweep.h"
#include "sweep/sweep-graph.h"
#include "script/script-exec.h"
#include "script/script-read.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string example_path(const char* name) {
  std::string path = EXAMPLES_DIR;
  path += '/';
  path += name;
  return path;
}

std::string example(const char* name) { return read_file(example_path(name)); }

sweep_result sweep(const std::string& script, uint32_t from = 0, uint32_t to = SWEEP_SEED_MAX,
                   int32_t homes = 2, unsigned jobs = 1) {
  sweep_options o;
  o.eager_threads = true;  // the threads' share of the work, even where it would not pay
  o.seed_from = from;
  o.seed_to = to;
  o.homes = homes;
  o.jobs = jobs;
  return sweep_run(reinterpret_cast<const uint8_t*>(script.data()), script.size(), o);
}

// What layoutrun prints for one seed: home visits, trace lines, the lines
// that printed a trace line, and the fatal line if any. A run that never ends
// is cut after `limit` lines of output.
struct trace_summary {
  int homes = 0;
  uint64_t lines = 0;
  std::set<uint16_t> printed;
  std::string fatal;
  bool ended = true;
};

trace_summary run_layoutrun(const std::string& script_path, uint32_t seed, int32_t homes,
                            uint64_t limit) {
  std::string cmd = "timeout 5 " + std::string(LAYOUTRUN_PATH) + " -r " + std::to_string(seed) +
                    " -h " + std::to_string(homes) + " '" + script_path + "' 2>&1 | head -n " +
                    std::to_string(limit);
  trace_summary t;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return t;
  char buf[512];
  bool in_trace = false;
  uint64_t total = 0;
  while (std::fgets(buf, sizeof buf, p) != nullptr) {
    std::string line(buf);
    ++total;
    if (line.rfind("*** EXECUTION TRACE", 0) == 0) in_trace = true;
    if (!in_trace) continue;
    if (line.rfind("HOME POSITION", 0) == 0) ++t.homes;
    if (line.rfind("FATAL ERROR", 0) == 0) t.fatal = line;
    size_t at = line.find(" (LINE ");
    if (!line.empty() && line[0] >= '0' && line[0] <= '9' && at != std::string::npos) {
      ++t.lines;
      t.printed.insert(static_cast<uint16_t>(std::stoi(line.substr(at + 7))));
    }
  }
  pclose(p);
  t.ended = total < limit;
  return t;
}

// One seed's run stepped directly on the engine, as layoutrun steps it: the
// lines it read and ran, the jump sides it took and its steps. A run that
// does not end is cut after `limit` steps.
struct direct_summary {
  std::set<uint16_t> lines;
  std::set<std::pair<uint16_t, int>> sides;  // jump line, 1 jumped / 0 went on
  uint64_t steps = 0;
  int32_t homes = 0;
};

direct_summary run_direct(const std::string& script, uint32_t seed, int32_t homes, uint64_t limit) {
  direct_summary d;
  emu_run_reset();
  emu_out_discard();
  emu_run_load_memory(reinterpret_cast<const uint8_t*>(script.data()), script.size());
  emu_run_check();
  emu_run_seed(seed);
  emu_run_start();
  emu_run_end end(homes);
  while (end.goes_on() && d.steps < limit) {
    const script_record before = script_st();
    const bool reads = emu_run_pattern_state() == SCRIPT_RUNNING && before.state == SCRIPT_NEXT;
    end.before_step(emu_run_pattern_state());
    ++d.steps;
    try {
      emu_run_step();
    } catch (const emu_stop&) {
      break;
    }
    if (reads) d.lines.insert(script_st().line);
    if (emu_run_last_step().jump >= 0) d.sides.emplace(before.line, emu_run_last_step().jump);
  }
  d.homes = end.visits();
  return d;
}

// Statements whose every run prints one trace line.
bool prints(uint8_t kind) {
  switch (kind) {
    case SCRIPT_MOTOR: case SCRIPT_TRACK: case SCRIPT_TURNOUT: case SCRIPT_RUN_UNTIL:
    case SCRIPT_RUN_TO: case SCRIPT_ACCESSORY: case SCRIPT_STAY: case SCRIPT_STAY_ABS:
      return true;
    default:
      return false;
  }
}

// The class of the one seed of a one-seed sweep.
sweep_class only_class(const sweep_result& r) {
  for (int c = 0; c < SWEEP_CLASSES; ++c) {
    if (r.count[c] == 1) return static_cast<sweep_class>(c);
  }
  return sweep_class::budget;
}

// Compares one seed's sweep with layoutrun's trace of the same seed.
void expect_same_run(const std::string& path, const std::string& script, uint32_t seed, int32_t homes) {
  SCOPED_TRACE("seed " + std::to_string(seed) + " of " + path);
  sweep_result r = sweep(script, seed, seed, homes);
  sweep_class c = only_class(r);
  trace_summary t = run_layoutrun(path, seed, homes, c == sweep_class::never_home ? 20000 : 1000000);
  EXPECT_EQ(static_cast<uint64_t>(t.homes), r.home_visits);
  std::set<uint16_t> ran_printing;
  for (size_t line = 0; line < r.line_seeds.size(); ++line) {
    if (r.line_seeds[line] == 1 && prints(r.line_kind[line])) ran_printing.insert(static_cast<uint16_t>(line));
  }
  if (c != sweep_class::fatal) {
    EXPECT_EQ(t.printed, ran_printing);
  }
  // Every line the run read and every jump side it took, against the engine
  // stepped directly: the sweep's own walk must take the same sides.
  std::set<uint16_t> ran;
  for (size_t line = 0; line < r.line_seeds.size(); ++line) {
    if (r.line_seeds[line] == 1) ran.insert(static_cast<uint16_t>(line));
  }
  std::set<std::pair<uint16_t, int>> sides;
  for (const sweep_jump& j : r.jumps) {
    if (j.taken == 1) sides.emplace(j.line, 1);
    if (j.not_taken == 1) sides.emplace(j.line, 0);
  }
  const bool ends = c == sweep_class::home || c == sweep_class::fatal;
  const direct_summary d = run_direct(script, seed, homes, ends ? UINT64_MAX : 20000);
  if (ends) {
    EXPECT_EQ(d.lines, ran);
    EXPECT_EQ(d.sides, sides);
    EXPECT_EQ(d.steps, r.steps);
    EXPECT_EQ(d.homes, static_cast<int32_t>(r.home_visits));
  } else {
    // Cut short: what it ran so far is part of what the sweep saw.
    EXPECT_TRUE(std::includes(ran.begin(), ran.end(), d.lines.begin(), d.lines.end()));
    EXPECT_TRUE(std::includes(sides.begin(), sides.end(), d.sides.begin(), d.sides.end()));
  }
  switch (c) {
    case sweep_class::home:
      EXPECT_TRUE(t.ended);
      EXPECT_TRUE(t.fatal.empty());
      EXPECT_EQ(t.lines, r.trace_lines);
      EXPECT_EQ(r.run_lines.min, r.trace_lines);
      break;
    case sweep_class::fatal:
      ASSERT_EQ(r.fatals.size(), 1u);
      // The fatal step switches the motor off at the line it could not read.
      ran_printing.insert(r.fatals[0].line);
      EXPECT_EQ(t.printed, ran_printing);
      EXPECT_EQ(t.fatal, "FATAL ERROR (10) AT LINE " + std::to_string(r.fatals[0].line) + ". INTERNAL ERROR\n");
      EXPECT_EQ(t.lines, r.trace_lines);
      break;
    case sweep_class::never_home:
      EXPECT_FALSE(t.ended && t.fatal.empty() && t.homes == homes);
      EXPECT_TRUE(t.fatal.empty());
      break;
    case sweep_class::budget:
      ADD_FAILURE() << "budget";
      break;
  }
}

// Writes a script into the build tree for layoutrun to read.
std::string write_script(const std::string& name, const std::string& text) {
  std::string path = testing::TempDir() + "sweep-" + name + ".txt";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// A random script that passes both passes: labels 0..k-1 each at the start of
// a block, blocks of statements, '?' and '$' jumps to any label, and each
// block ends in a 'J' to a random label (with no label 0 in some scripts).
std::string generated_script(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  int blocks = 2 + pick(5);
  int first = pick(6) == 0 ? 1 : 0;  // some scripts have no home
  std::ostringstream s;
  s << " M 1;\n";
  for (int b = 0; b < blocks; ++b) {
    s << ":" << first + b << ":\n";
    int n = 1 + pick(5);
    for (int i = 0; i < n; ++i) {
      switch (pick(9)) {
        case 0: s << " ? " << first + pick(blocks) << " " << pick(11) << ";\n"; break;
        case 1: s << " $ " << first + pick(blocks) << " " << 1 + pick(8) << " " << pick(2) << ";\n"; break;
        case 2: s << " R " << pick(33) << " 1 " << 1 + pick(8) << " " << 1 + pick(8) << ";\n"; break;
        case 3: s << " X 20 " << 1 + pick(8) << ";\n"; break;
        case 4: s << " S " << pick(33) << ";\n"; break;
        case 5: s << " T " << 1 + pick(21) << " " << 1 + pick(2) << ";\n U;\n"; break;
        case 6: s << " D " << 1 + pick(2) << " " << 1 + pick(2) << ";\n"; break;
        case 7: s << "# note\n"; break;
        default: s << " A " << pick(4) << " " << pick(2) << ";\n"; break;
      }
    }
    s << " J " << first + pick(blocks) << ";\n";
  }
  if (pick(5) == 0) {
    // No '/': the last block falls off the end of the script into erased memory.
    s << ":" << first + blocks << ":\n M 0;";
  } else {
    s << "/\n";
  }
  return s.str();
}

// Seeds worth comparing: the smallest of every class and a few at random.
std::vector<uint32_t> seeds_to_compare(const sweep_result& all, std::mt19937& rng, int random_seeds) {
  std::set<uint32_t> seeds;
  for (int c = 0; c < SWEEP_CLASSES; ++c) {
    for (size_t i = 0; i < all.smallest[c].size() && i < 2; ++i) seeds.insert(all.smallest[c][i]);
  }
  for (const sweep_jump& j : all.jumps) {
    if (j.first_taken != SWEEP_NONE) seeds.insert(j.first_taken);
    if (j.first_not_taken != SWEEP_NONE) seeds.insert(j.first_not_taken);
  }
  for (int i = 0; i < random_seeds; ++i) seeds.insert(static_cast<uint32_t>(rng() % 65535));
  return {seeds.begin(), seeds.end()};
}

TEST(Sweep, ExamplesMatchLayoutrunSeedBySeed) {
  std::mt19937 rng(12);
  for (const char* name : {"ato-reverse.txt", "oval-crossing.txt", "station-shuttle.txt"}) {
    std::string path = example_path(name);
    std::string script = read_file(path);
    sweep_result all = sweep(script);
    EXPECT_EQ(all.count[0], 65535u) << name;
    for (int32_t homes : {1, 2, 5}) {
      for (uint32_t seed : seeds_to_compare(all, rng, 4)) expect_same_run(path, script, seed, homes);
    }
  }
}

TEST(Sweep, GeneratedScriptsMatchLayoutrunSeedBySeed) {
  std::mt19937 rng(2026);
  int compared = 0;
  for (int i = 0; i < 40; ++i) {
    std::string script = generated_script(rng);
    std::string path = write_script("gen" + std::to_string(i), script);
    SCOPED_TRACE(script);
    sweep_result all = sweep(script);
    for (uint32_t seed : seeds_to_compare(all, rng, 2)) {
      expect_same_run(path, script, seed, 2);
      ++compared;
    }
  }
  EXPECT_GT(compared, 100);
}

// The sweep of a range of seeds, where runs share what they worked out, adds
// up to the sweeps of its seeds one by one.
TEST(Sweep, RangeIsTheSumOfItsSeeds) {
  std::mt19937 rng(7);
  std::vector<std::string> scripts = {example("ato-reverse.txt"), example("station-shuttle.txt")};
  for (int i = 0; i < 8; ++i) scripts.push_back(generated_script(rng));
  for (const std::string& script : scripts) {
    SCOPED_TRACE(script);
    const uint32_t from = static_cast<uint32_t>(rng() % 65000), to = from + 99;
    sweep_result range = sweep(script, from, to, 3);
    sweep_result sum = sweep(script, from, from, 3);
    for (uint32_t s = from + 1; s <= to; ++s) {
      sweep_result one = sweep(script, s, s, 3);
      for (int c = 0; c < SWEEP_CLASSES; ++c) sum.count[c] += one.count[c];
      for (size_t l = 0; l < one.line_seeds.size(); ++l) sum.line_seeds[l] += one.line_seeds[l];
      for (size_t j = 0; j < one.jumps.size(); ++j) {
        sum.jumps[j].taken += one.jumps[j].taken;
        sum.jumps[j].not_taken += one.jumps[j].not_taken;
      }
      sum.home_visits += one.home_visits;
      sum.trace_lines += one.trace_lines;
      sum.steps += one.steps;
    }
    for (int c = 0; c < SWEEP_CLASSES; ++c) EXPECT_EQ(range.count[c], sum.count[c]);
    EXPECT_EQ(range.line_seeds, sum.line_seeds);
    for (size_t j = 0; j < range.jumps.size(); ++j) {
      EXPECT_EQ(range.jumps[j].taken, sum.jumps[j].taken);
      EXPECT_EQ(range.jumps[j].not_taken, sum.jumps[j].not_taken);
    }
    EXPECT_EQ(range.home_visits, sum.home_visits);
    EXPECT_EQ(range.trace_lines, sum.trace_lines);
    EXPECT_EQ(range.steps, sum.steps);
  }
}

void expect_same_result(const sweep_result& a, const sweep_result& b) {
  EXPECT_EQ(a.line_seeds, b.line_seeds);
  EXPECT_EQ(a.line_first_seed, b.line_first_seed);
  ASSERT_EQ(a.jumps.size(), b.jumps.size());
  for (size_t j = 0; j < a.jumps.size(); ++j) {
    EXPECT_EQ(a.jumps[j].taken, b.jumps[j].taken);
    EXPECT_EQ(a.jumps[j].not_taken, b.jumps[j].not_taken);
    EXPECT_EQ(a.jumps[j].first_taken, b.jumps[j].first_taken);
    EXPECT_EQ(a.jumps[j].first_not_taken, b.jumps[j].first_not_taken);
  }
  for (int c = 0; c < SWEEP_CLASSES; ++c) {
    EXPECT_EQ(a.count[c], b.count[c]);
    EXPECT_EQ(a.smallest[c], b.smallest[c]);
  }
  ASSERT_EQ(a.loops.size(), b.loops.size());
  for (size_t i = 0; i < a.loops.size(); ++i) {
    EXPECT_EQ(a.loops[i].lines, b.loops[i].lines);
    EXPECT_EQ(a.loops[i].seeds, b.loops[i].seeds);
    EXPECT_EQ(a.loops[i].first_seed, b.loops[i].first_seed);
    EXPECT_EQ(a.loops[i].steps, b.loops[i].steps);
    EXPECT_EQ(a.loops[i].draws, b.loops[i].draws);
  }
  ASSERT_EQ(a.fatals.size(), b.fatals.size());
  for (sweep_dist sweep_result::*d : {&sweep_result::run_lines, &sweep_result::run_steps,
                                      &sweep_result::cycle_lines, &sweep_result::cycle_steps}) {
    EXPECT_EQ((a.*d).n, (b.*d).n);
    EXPECT_EQ((a.*d).min, (b.*d).min);
    EXPECT_EQ((a.*d).median, (b.*d).median);
    EXPECT_EQ((a.*d).p99, (b.*d).p99);
    EXPECT_EQ((a.*d).max, (b.*d).max);
  }
  EXPECT_EQ(a.home_visits, b.home_visits);
  EXPECT_EQ(a.trace_lines, b.trace_lines);
  EXPECT_EQ(a.steps, b.steps);
}

TEST(Sweep, OneThreadAndEightThreadsAgree) {
  std::mt19937 rng(99);
  std::vector<std::string> scripts = {example("ato-reverse.txt"), example("oval-crossing.txt"),
                                      example("station-shuttle.txt")};
  for (int i = 0; i < 8; ++i) scripts.push_back(generated_script(rng));
  // Loops found by several threads at once: one without draws, one through
  // every random state.
  const std::string no_draws = ":0:\n M 1;\n $ 1 1 1;\n J 0;\n:1:\n S 1;\n J 1;\n/\n";
  const std::string every_state = ":0:\n M 1;\n:1:\n $ 2 1 1;\n J 1;\n:2:\n J 1;\n/\n";
  scripts.push_back(no_draws);
  scripts.push_back(every_state);
  for (const std::string& script : scripts) {
    SCOPED_TRACE(script);
    expect_same_result(sweep(script, 0, SWEEP_SEED_MAX, 2, 1), sweep(script, 0, SWEEP_SEED_MAX, 2, 8));
  }
}

// The seeds walked in groups, handed on to the seed-by-seed walk where the
// groups stop (groups too small, ways too long, loops that draw, the work's
// cap, step budgets near a run's length), come to exactly what every seed
// walked on its own comes to.
TEST(Sweep, GroupsAndSeedBySeedAgree) {
  std::mt19937 rng(5);
  std::vector<std::string> scripts = {example("ato-reverse.txt"), example("oval-crossing.txt"),
                                      example("station-shuttle.txt"), example("broken-never-home.txt")};
  for (int i = 0; i < 6; ++i) scripts.push_back(generated_script(rng));
  // Every run comes home after a wait that is long for a few seeds (one
  // chance in ten to leave, each poll).
  scripts.push_back(":0:\n M 1;\n:1:\n ? 2 1;\n S 1;\n J 1;\n:2:\n T 1 1;\n J 0;\n/\n");
  // Draws every block: the groups soon split into single seeds.
  std::string blocks = " M 1;\n:0:\n";
  for (int b = 1; b <= 24; ++b) {
    int next = b + 1 + b % 2;
    if (next > 24) next = 0;
    blocks += ":" + std::to_string(b) + ":\n ? " + std::to_string(next) + " " + std::to_string(1 + b % 9) +
              ";\n S 1;\n";
  }
  blocks += " J 0;\n/\n";
  scripts.push_back(blocks);
  // A loop without draws some seeds take; others run past the script's end.
  scripts.push_back(":0:\n M 1;\n $ 1 1 1;\n ? 2 5;\n J 0;\n:1:\n S 1;\n J 1;\n:2:\n M 0;");
  // The largest seeds draw past the end of the random sequence, and so from
  // its start again.
  const std::pair<uint32_t, uint32_t> ranges[] = {{0, 4095}, {SWEEP_SEED_MAX - 4095, SWEEP_SEED_MAX}};
  for (const std::string& script : scripts) {
    for (auto [from, to] : ranges) {
    for (int32_t homes : {1, 3}) {
      for (uint64_t max_steps : {uint64_t{40}, uint64_t{500}, sweep_options{}.max_steps}) {
        SCOPED_TRACE(script + " seeds from " + std::to_string(from) + " homes " + std::to_string(homes) +
                     " max steps " + std::to_string(max_steps));
        sweep_options o;
        o.seed_from = from;
        o.seed_to = to;
        o.homes = homes;
        o.max_steps = max_steps;
        o.jobs = 1;
        const sweep_result grouped =
            sweep_run(reinterpret_cast<const uint8_t*>(script.data()), script.size(), o);
        o.seed_by_seed = true;
        expect_same_result(grouped, sweep_run(reinterpret_cast<const uint8_t*>(script.data()), script.size(), o));
      }
    }
    }
  }
}

// What every seed ran, stepped on the engine one seed at a time and cut
// after `max_steps` steps: per line and per jump side, the seeds and the
// smallest of them. A run that ends or proves its loop within the budget has
// run all it ever runs by then.
struct stepped_cover {
  std::map<uint16_t, std::pair<uint32_t, uint32_t>> lines;             // seeds, first seed
  std::map<std::pair<uint16_t, int>, std::pair<uint32_t, uint32_t>> sides;
};

stepped_cover step_every_seed(const std::string& script, uint32_t from, uint32_t to, int32_t homes,
                              uint64_t max_steps) {
  stepped_cover c;
  auto count = [](std::pair<uint32_t, uint32_t>& n, uint32_t seed) {
    if (n.first++ == 0) n.second = seed;
  };
  for (uint32_t seed = from; seed <= to; ++seed) {
    const direct_summary d = run_direct(script, seed, homes, max_steps);
    for (uint16_t line : d.lines) count(c.lines[line], seed);
    for (auto side : d.sides) count(c.sides[side], seed);
  }
  return c;
}

// Every per-line count and jump side of a sweep with a step budget is what
// stepping each seed with the same budget gives: a run the budget cuts
// counts what it ran before the cut, nothing further along its way. The
// budgets cut runs before the first command, inside stretches between two
// draws, inside loops that draw and on the way to a loop's proof.
TEST(Sweep, BudgetRunsCountWhatSteppingEachSeedRuns) {
  std::mt19937 rng(31);
  std::vector<std::string> scripts = {
      ":0:\n M 1;\n S 1;\n ? 0 5;\n A 1 1;\n J 0;\n/\n",
      ":0:\n T 1 1;\n T 2 2;\n:1:\n T 3 1;\n ? 1 9;\n U;\n J 0;\n/\n",
      // A wait that draws until it leaves; a loop without draws; past the end.
      ":0:\n M 1;\n:1:\n ? 2 1;\n S 1;\n J 1;\n:2:\n T 1 1;\n J 0;\n/\n",
      ":0:\n M 1;\n $ 1 1 1;\n ? 2 5;\n J 0;\n:1:\n S 1;\n J 1;\n:2:\n M 0;",
      // No home: every run is a loop through the random sequence.
      ":1:\n M 1;\n ? 2 5;\n A 1 1;\n J 1;\n:2:\n S 1;\n J 1;\n/\n",
      example("station-shuttle.txt")};
  for (int i = 0; i < 5; ++i) scripts.push_back(generated_script(rng));
  struct sweep_case {
    std::string script;
    uint64_t max_steps;
    uint32_t from, to;
  };
  std::vector<sweep_case> cases;
  for (const std::string& script : scripts) {
    for (uint64_t max_steps : {1, 2, 3, 5, 8, 13, 21, 34, 57, 89, 144, 377}) cases.push_back({script, max_steps, 0, 149});
  }
  // Loops through the random sequence, cut before their first turn is
  // proved, around the proof and well past it; the last seeds draw past the
  // end of the sequence. In the second, the 'A' line takes four jumps of one
  // chance in ten in a row: a few times a turn, so a cut within the turn
  // leaves it out of some seeds' runs.
  for (const std::string draw_loop : {":1:\n M 1;\n ? 2 5;\n A 1 1;\n J 1;\n:2:\n S 1;\n J 1;\n/\n",
                                      ":1:\n M 1;\n ? 2 1;\n J 1;\n:2:\n ? 3 1;\n J 1;\n:3:\n ? 4 1;\n J 1;\n"
                                      ":4:\n ? 5 1;\n J 1;\n:5:\n A 1 1;\n J 1;\n/\n"}) {
    sweep_options whole;
    whole.seed_from = whole.seed_to = 0;
    const sweep_result one = sweep_run(reinterpret_cast<const uint8_t*>(draw_loop.data()), draw_loop.size(), whole);
    ASSERT_EQ(one.loops.size(), 1u);
    const uint64_t turn = one.loops[0].steps;
    for (uint64_t max_steps : {turn / 8, turn / 3, turn - 1, turn + 40, 2 * turn}) {
      cases.push_back({draw_loop, max_steps, 0, 5});
      cases.push_back({draw_loop, max_steps, SWEEP_SEED_MAX - 3, SWEEP_SEED_MAX});
    }
  }
  for (const auto& [script, max_steps, from, to] : cases) {
    SCOPED_TRACE(script + " max steps " + std::to_string(max_steps) + " seeds from " + std::to_string(from));
    const stepped_cover want = step_every_seed(script, from, to, 2, max_steps);
    for (bool seed_by_seed : {false, true}) {
      SCOPED_TRACE(seed_by_seed ? "seed by seed" : "grouped");
      sweep_options o;
      o.seed_from = from;
      o.seed_to = to;
      o.max_steps = max_steps;
      o.jobs = 1;
      o.seed_by_seed = seed_by_seed;
      const sweep_result r = sweep_run(reinterpret_cast<const uint8_t*>(script.data()), script.size(), o);
      for (size_t line = 1; line < r.line_seeds.size(); ++line) {
        auto it = want.lines.find(static_cast<uint16_t>(line));
        const auto w = it == want.lines.end() ? std::make_pair(0u, SWEEP_NONE) : it->second;
        EXPECT_EQ(r.line_seeds[line], w.first) << "line " << line;
        EXPECT_EQ(r.line_first_seed[line], w.second) << "line " << line;
      }
      for (const sweep_jump& j : r.jumps) {
        for (int taken : {0, 1}) {
          auto it = want.sides.find({j.line, taken});
          const auto w = it == want.sides.end() ? std::make_pair(0u, SWEEP_NONE) : it->second;
          EXPECT_EQ(taken ? j.taken : j.not_taken, w.first) << "line " << j.line << " jumped " << taken;
          EXPECT_EQ(taken ? j.first_taken : j.first_not_taken, w.second) << "line " << j.line << " jumped " << taken;
        }
      }
    }
  }
}

// Sweeps of a process share their tables: each must start from none of
// another's answers, whatever came before it and on however many threads.
TEST(Sweep, EverySweepStartsAfresh) {
  // Alike but for one statement: the same graph, other counts. An answer
  // left behind by one would give the other its counts.
  const std::string short_wait = ":0:\n M 1;\n ? 1 5;\n S 1;\n J 0;\n:1:\n S 2;\n J 0;\n/\n";
  const std::string long_wait =
      ":0:\n M 1;\n ? 1 5;\n S 1;\n J 0;\n:1:\n S 2;\n A 1 1;\n J 0;\n/\n";
  // More checkpoints: the tables grow, and the small scripts use part of them.
  const std::string bigger = example("oval-crossing.txt");
  const sweep_result short_first = sweep(short_wait, 0, SWEEP_SEED_MAX, 2, 8);
  const sweep_result long_first = sweep(long_wait, 0, SWEEP_SEED_MAX, 2, 8);
  ASSERT_LT(short_first.steps, long_first.steps);
  for (unsigned jobs : {1u, 8u, 3u}) {
    SCOPED_TRACE(jobs);
    sweep(bigger, 0, SWEEP_SEED_MAX, 2, jobs);
    expect_same_result(sweep(short_wait, 0, SWEEP_SEED_MAX, 2, jobs), short_first);
    expect_same_result(sweep(long_wait, 0, SWEEP_SEED_MAX, 2, jobs), long_first);
    expect_same_result(sweep(short_wait, 0, SWEEP_SEED_MAX, 2, 9 - jobs), short_first);
  }
}

// The state after k draws from the start, as layoutrun's seed leaves it.
std::vector<uint16_t> random_sequence() {
  random_reset();
  std::vector<uint16_t> v(65536);
  v[0] = 1;
  for (size_t k = 1; k < v.size(); ++k) v[k] = random_get16();
  return v;
}

// After the first home visit a '$' reads sensor 1; reading 1 (an even draw)
// sends the run into a loop that never passes label 0 again.
TEST(Sweep, SensorBranchIntoLoopIsNeverHomeForExactlyThoseSeeds) {
  const std::string script = ":0:\n M 1;\n $ 1 1 1;\n J 0;\n:1:\n S 1;\n J 1;\n/\n";
  std::vector<uint16_t> seq = random_sequence();
  std::vector<uint32_t> expected;
  for (uint32_t s = 0; s <= SWEEP_SEED_MAX; ++s) {
    if (seq[s + 1] % 2 == 0) expected.push_back(s);
  }
  sweep_result r = sweep(script, 0, SWEEP_SEED_MAX, 2, 4);
  EXPECT_EQ(r.count[static_cast<int>(sweep_class::never_home)], expected.size());
  EXPECT_EQ(r.count[static_cast<int>(sweep_class::home)], 65535 - expected.size());
  expected.resize(SWEEP_SMALLEST);
  EXPECT_EQ(r.smallest[static_cast<int>(sweep_class::never_home)], expected);
  ASSERT_EQ(r.loops.size(), 1u);
  EXPECT_EQ(r.loops[0].lines, (std::vector<uint16_t>{5, 6, 7}));
  EXPECT_EQ(r.loops[0].draws, 0u);
  // Found by the state coming back within one turn of the loop, not by the budget.
  EXPECT_LE(r.loops[0].steps, 8u);
  // Exactly those seeds, one by one.
  std::mt19937 rng(5);
  for (int i = 0; i < 64; ++i) {
    uint32_t s = static_cast<uint32_t>(rng() % 65535);
    sweep_result one = sweep(script, s, s);
    EXPECT_EQ(only_class(one), seq[s + 1] % 2 == 0 ? sweep_class::never_home : sweep_class::home) << s;
  }
}

// A loop that neither draws nor comes home is its turn exactly: every line
// from the state it comes back to round to that state again, and the steps
// of one turn (each line read in one step and carried out in the next),
// whether the run jumps into it, falls into it or enters it at a line other
// than its first.
TEST(Sweep, NoDrawLoopIsExactlyOneTurn) {
  const struct {
    const char* script;
    std::vector<uint16_t> lines;
    uint64_t steps;
  } rows[] = {
      {":0:\n M 1;\n $ 1 1 1;\n J 0;\n:1:\n A 1 1;\n J 1;\n/\n", {5, 6, 7}, 6},
      {":0:\n M 1;\n $ 2 1 1;\n J 0;\n:2:\n M 0;\n:1:\n A 1 1;\n J 1;\n/\n", {7, 8, 9}, 6},
      {":0:\n M 1;\n $ 3 1 1;\n J 0;\n:1:\n A 1 1;\n:3:\n A 2 0;\n T 1 1;\n J 1;\n/\n", {5, 6, 7, 8, 9, 10}, 12},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.script);
    const sweep_result r = sweep(row.script, 0, 99);
    ASSERT_EQ(r.loops.size(), 1u);
    EXPECT_EQ(r.loops[0].lines, row.lines);
    EXPECT_EQ(r.loops[0].steps, row.steps);
    EXPECT_EQ(r.loops[0].draws, 0u);
    EXPECT_EQ(r.loops[0].seeds, r.count[static_cast<int>(sweep_class::never_home)]);
    EXPECT_GT(r.loops[0].seeds, 0u);
  }
}

// A chain of k blocks, each going home at an even chance; the runs of the
// second half leave a stop sensor of their own in the record's last
// parameter, which the lines of the first half (two parameters at most) do
// not write. No step reads it there, so the states that differ only in it
// are one node of the graph: the graph grows as k, not as k * k.
TEST(Sweep, StatesThatDifferOnlyInParametersNoStepReadsAreOneNode) {
  auto chain = [](int k) {
    std::string out = " M 1;\n:0:\n D 1 1;\n:1:\n";
    for (int i = 1; i <= k; ++i) {
      out += " T " + std::to_string(1 + i % 4) + " " + std::to_string(1 + i % 2) + ";\n";
      if (i > k / 2) {
        out += " R " + std::to_string(16 + i % 8) + " 1 " + std::to_string(1 + i % 8) + " " +
               std::to_string(1 + i % 255) + ";\n";
      } else {
        out += " S " + std::to_string(1 + i % 8) + ";\n";
      }
      out += " ? 0 5;\n";
    }
    return out + " J 1;\n/\n";
  };
  auto nodes = [&](int k) {
    const std::string text = chain(k);
    sweep_graph g;
    sweep_graph_build(reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr, g);
    return g.nodes.size();
  };
  const size_t small = nodes(30), large = nodes(60);
  EXPECT_LT(large, small * 5 / 2) << small << " nodes, then " << large;
  // Their seeds still run as layoutrun runs them.
  const std::string script = chain(30);
  const std::string path = write_script("chain30", script);
  std::mt19937 rng(30);
  for (uint32_t seed : seeds_to_compare(sweep(script), rng, 4)) expect_same_run(path, script, seed, 3);
}

TEST(Sweep, NoLabelZeroIsNeverHomeForEverySeed) {
  sweep_result r = sweep(":1:\n M 1;\n ? 2 5;\n J 1;\n:2:\n S 3;\n J 1;\n/\n", 0, SWEEP_SEED_MAX, 2, 4);
  EXPECT_EQ(r.count[static_cast<int>(sweep_class::never_home)], 65535u);
  EXPECT_EQ(r.home_visits, 0u);
  ASSERT_EQ(r.loops.size(), 1u);
  EXPECT_EQ(r.loops[0].seeds, 65535u);
  EXPECT_EQ(r.loops[0].lines, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7}));
}

// Every seed spins in a '$' loop that draws each time round: the loop comes
// back to a state only after all 65535 random values, and is found once.
TEST(Sweep, LoopThroughEveryRandomStateIsOneLoop) {
  sweep_result r = sweep(":0:\n M 1;\n:1:\n $ 2 1 1;\n J 1;\n:2:\n J 1;\n/\n", 0, SWEEP_SEED_MAX, 2, 4);
  EXPECT_EQ(r.count[static_cast<int>(sweep_class::never_home)], 65535u);
  EXPECT_EQ(r.home_visits, 65535u);
  ASSERT_EQ(r.loops.size(), 1u);
  EXPECT_EQ(r.loops[0].draws, 65535u);
  EXPECT_EQ(r.loops[0].lines, (std::vector<uint16_t>{3, 4, 5, 6, 7}));
}

TEST(Sweep, FallingOffTheScriptIsFatal) {
  // No '/' and no line end after the last statement: both passes read to the
  // end of script memory, and a run that gets there stops with INTERNAL ERROR.
  const std::string script = ":0:\n M 1;\n $ 1 1 1;\n J 0;\n:1:\n M 0;";
  sweep_result r = sweep(script, 0, SWEEP_SEED_MAX, 2, 4);
  EXPECT_GT(r.count[static_cast<int>(sweep_class::fatal)], 30000u);
  EXPECT_EQ(r.count[static_cast<int>(sweep_class::fatal)] + r.count[static_cast<int>(sweep_class::home)], 65535u);
  ASSERT_EQ(r.fatals.size(), 1u);
  EXPECT_EQ(r.fatals[0].line, 7);
  std::string path = write_script("fatal", script);
  expect_same_run(path, script, r.fatals[0].first_seed, 2);
}

TEST(Sweep, BudgetStopsLongRuns) {
  sweep_options o;
  o.max_steps = 20;
  const std::string script = example("ato-reverse.txt");
  sweep_result r = sweep_run(reinterpret_cast<const uint8_t*>(script.data()), script.size(), o);
  EXPECT_EQ(r.count[static_cast<int>(sweep_class::budget)], 65535u);
}

}  // namespace

namespace {

// A script the loading passes refuse is never run.
TEST(Sweep, ScriptThatFailsThePassesIsRefused) {
  for (const std::string& script : {std::string(":0:\n M 1;\n/\n"), std::string(":0:\n J 5;\n/\n")}) {
    EXPECT_THROW(sweep(script), std::invalid_argument) << script;
  }
}

}  // namespace

namespace {

// A sweep asked to stop ends with sweep_stopped on any number of threads,
// whether asked before it starts or while its threads walk a long sweep.
TEST(Sweep, CancelEndsTheSweep) {
  const std::string script = example("ato-reverse.txt");
  for (unsigned jobs : {1u, 8u}) {
    SCOPED_TRACE(jobs);
    std::atomic<bool> cancel{true};
    sweep_options o;
    o.jobs = jobs;
    o.eager_threads = true;
    o.cancel = &cancel;
    EXPECT_THROW(sweep_run(reinterpret_cast<const uint8_t*>(script.data()), script.size(), o), sweep_stopped);
    cancel = false;
    o.homes = 100000;  // minutes of work
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      cancel = true;
    });
    EXPECT_THROW(sweep_run(reinterpret_cast<const uint8_t*>(script.data()), script.size(), o), sweep_stopped);
    stopper.join();
  }
}

}  // namespace
