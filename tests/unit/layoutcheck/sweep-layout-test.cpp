// The sweep with the train on a layout against each seed run with the same
// layout through the engine's run entry: classes, home visits, what ran,
// the faults at their lines with their seeds, the cycles' times. And the
// layout held only for a sweep's time, on every thread it uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "emulator/emu-out.h"
#include "emulator/emu-run.h"
#include "emulator/fatal-stub.h"
#include "emulator/layout-model.h"
#include "layout/layout-file.h"
#include "script/script-read.h"
#include "sweep/sweep.h"
#include "../layout/layout-plan-gen.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

layout_desc parse_layout(const std::string& text) {
  const layout_file_result read = layout_file_parse(text, "layout.toml");
  if (!read.ok()) throw std::runtime_error(text + "\n" + read.errors[0].message);
  return read.desc;
}

using fault_key = std::tuple<uint16_t, layout_event_kind, uint8_t>;  // line, kind, id

// One seed's run with the train on the layout, stepped through the engine's
// run entry until it comes home `homes` times, stops at a fatal error, or
// comes back to a whole state (the random state included) with no home
// visit in between (Brent's method from each home visit).
struct seed_run {
  sweep_class cls = sweep_class::budget;
  int32_t homes = 0;
  uint64_t steps = 0;
  std::set<uint16_t> lines;
  std::set<std::pair<uint16_t, int>> sides;  // jump line, 1 jumped / 0 went on
  std::set<fault_key> faults;                // at the line of the record the step began from
  std::vector<uint64_t> cycle_ms, cycle_steps;
};

void note_event(void* context, const layout_event& event) {
  if (layout_event_is_fault(event.kind)) static_cast<std::vector<layout_event>*>(context)->push_back(event);
}

seed_run run_seed(const std::string& script, const layout_model& model, uint32_t seed, int32_t homes) {
  constexpr uint64_t LIMIT = 3'000'000;
  seed_run run;
  std::vector<layout_event> events;
  layout_model_attach(&model);
  layout_model_observe(note_event, &events);
  emu_run_reset();
  emu_out_discard();
  emu_run_load_memory(reinterpret_cast<const uint8_t*>(script.data()), script.size());
  emu_run_check();
  emu_run_seed(seed);
  emu_run_start();
  emu_run_end end(homes);
  emu_run_state saved, now;
  emu_run_save(saved);
  uint64_t power = 1, since = 0, home_steps = 0;
  int64_t home_ms = 0;
  while (end.goes_on() && run.steps < LIMIT) {
    if (emu_run_pattern_state() == FSM_HOME) {
      end.before_step(FSM_HOME);
      if (end.visits() > 1) {
        run.cycle_ms.push_back(static_cast<uint64_t>(layout_model_clock_ms() - home_ms));
        run.cycle_steps.push_back(run.steps - home_steps);
      }
      home_ms = layout_model_clock_ms();
      home_steps = run.steps;
      power = 1;
      since = 0;
    }
    const script_record before = script_st();
    const bool reads = emu_run_pattern_state() == SCRIPT_RUNNING && before.state == SCRIPT_NEXT;
    ++run.steps;
    events.clear();
    bool fatal = false;
    try {
      emu_run_step();
    } catch (const emu_stop&) {
      fatal = true;
    }
    for (const layout_event& e : events) run.faults.emplace(before.line, e.kind, e.id);
    if (fatal) {
      run.cls = sweep_class::fatal;
      break;
    }
    if (reads) run.lines.insert(script_st().line);
    if (emu_run_last_step().jump >= 0) run.sides.emplace(before.line, emu_run_last_step().jump);
    if (!end.goes_on()) {
      run.cls = sweep_class::home;
      break;
    }
    emu_run_save(now);
    if (now == saved) {
      run.cls = sweep_class::never_home;
      break;
    }
    if (++since == power) {
      saved = now;
      power *= 2;
      since = 0;
    }
  }
  run.homes = end.visits();
  layout_model_observe(nullptr, nullptr);
  layout_model_attach(nullptr);
  return run;
}

// What the sweep of seeds from..to must give, added up from each seed's run.
struct expected {
  uint32_t count[SWEEP_CLASSES] = {};
  std::vector<uint32_t> smallest[SWEEP_CLASSES];
  uint64_t home_visits = 0, steps = 0;
  std::map<uint16_t, std::pair<uint32_t, uint32_t>> lines;  // seeds, first
  std::map<std::pair<uint16_t, int>, std::pair<uint32_t, uint32_t>> sides;
  std::map<fault_key, std::pair<uint32_t, uint32_t>> faults;
  std::map<uint64_t, uint64_t> cycle_ms, cycle_steps;
};

expected run_every_seed(const std::string& script, const layout_model& model, uint32_t from, uint32_t to,
                        int32_t homes) {
  expected x;
  auto count = [](std::pair<uint32_t, uint32_t>& n, uint32_t seed) {
    if (n.first++ == 0) n.second = seed;
  };
  for (uint32_t seed = from; seed <= to; ++seed) {
    const seed_run run = run_seed(script, model, seed, homes);
    EXPECT_NE(run.cls, sweep_class::budget) << "seed " << seed << " runs past the test's limit";
    const int c = static_cast<int>(run.cls);
    ++x.count[c];
    if (x.smallest[c].size() < SWEEP_SMALLEST) x.smallest[c].push_back(seed);
    x.home_visits += static_cast<uint64_t>(run.homes);
    if (run.cls == sweep_class::home || run.cls == sweep_class::fatal) x.steps += run.steps;
    for (uint16_t line : run.lines) count(x.lines[line], seed);
    for (auto side : run.sides) count(x.sides[side], seed);
    for (const fault_key& f : run.faults) count(x.faults[f], seed);
    for (uint64_t ms : run.cycle_ms) ++x.cycle_ms[ms];
    for (uint64_t steps : run.cycle_steps) ++x.cycle_steps[steps];
  }
  return x;
}

// Nearest-rank percentiles, as the sweep's result gives them.
sweep_dist dist_of(const std::map<uint64_t, uint64_t>& counts) {
  sweep_dist d;
  for (auto& [v, c] : counts) d.n += c;
  if (d.n == 0) return d;
  d.min = counts.begin()->first;
  d.max = counts.rbegin()->first;
  uint64_t seen = 0;
  bool median = false;
  for (auto& [v, c] : counts) {
    seen += c;
    if (!median && seen >= (d.n + 1) / 2) {
      d.median = v;
      median = true;
    }
    if (seen >= (d.n * 99 + 99) / 100) {
      d.p99 = v;
      break;
    }
  }
  return d;
}

void expect_dist(const sweep_dist& got, const sweep_dist& want, const char* what) {
  EXPECT_EQ(std::tie(got.n, got.min, got.median, got.p99, got.max),
            std::tie(want.n, want.min, want.median, want.p99, want.max))
      << what << ": n " << got.n << " min " << got.min << " median " << got.median << " max " << got.max
      << ", each seed's runs give n " << want.n << " min " << want.min << " median " << want.median << " max "
      << want.max;
}

void expect_agrees(const sweep_result& r, const expected& x) {
  for (int c = 0; c < SWEEP_CLASSES; ++c) {
    EXPECT_EQ(r.count[c], x.count[c]) << sweep_class_name(static_cast<sweep_class>(c));
    EXPECT_EQ(r.smallest[c], x.smallest[c]) << sweep_class_name(static_cast<sweep_class>(c));
  }
  EXPECT_EQ(r.home_visits, x.home_visits);
  EXPECT_EQ(r.steps, x.steps);
  for (size_t line = 1; line < r.line_seeds.size(); ++line) {
    auto it = x.lines.find(static_cast<uint16_t>(line));
    const auto w = it == x.lines.end() ? std::make_pair(0u, SWEEP_NONE) : it->second;
    EXPECT_EQ(std::make_pair(r.line_seeds[line], r.line_first_seed[line]), w) << "line " << line;
  }
  for (const sweep_jump& j : r.jumps) {
    for (int taken : {0, 1}) {
      auto it = x.sides.find({j.line, taken});
      const auto w = it == x.sides.end() ? std::make_pair(0u, SWEEP_NONE) : it->second;
      EXPECT_EQ(taken ? std::make_pair(j.taken, j.first_taken) : std::make_pair(j.not_taken, j.first_not_taken), w)
          << "line " << j.line << " jumped " << taken;
    }
  }
  std::map<fault_key, std::pair<uint32_t, uint32_t>> found;
  fault_key last{};
  for (const sweep_layout_finding& f : r.layout_findings) {
    const fault_key key{f.line, f.kind, f.id};
    EXPECT_TRUE(found.empty() || last < key) << "findings out of order at line " << f.line;
    last = key;
    found[key] = {f.seeds, f.first_seed};
  }
  EXPECT_EQ(found, x.faults);
  for (auto& [key, n] : x.faults) {
    EXPECT_EQ(found[key], n) << "fault " << static_cast<int>(std::get<1>(key)) << " id "
                             << static_cast<int>(std::get<2>(key)) << " at line " << std::get<0>(key);
  }
  expect_dist(r.cycle_ms, dist_of(x.cycle_ms), "cycle ms");
  expect_dist(r.cycle_steps, dist_of(x.cycle_steps), "cycle steps");
}

sweep_result sweep_with(const std::string& script, const layout_model* model, uint32_t from, uint32_t to,
                        int32_t homes, bool seed_by_seed, unsigned jobs = 1) {
  sweep_options o;
  o.seed_from = from;
  o.seed_to = to;
  o.homes = homes;
  o.jobs = jobs;
  o.eager_threads = true;
  o.seed_by_seed = seed_by_seed;
  o.layout = model;
  return sweep_run(reinterpret_cast<const uint8_t*>(script.data()), script.size(), o);
}

// The sweep of each range, grouped and seed by seed, against the runs of its
// seeds one by one; and a few seeds swept alone.
void expect_sweep_agrees(const std::string& script, const layout_model& model, int32_t homes) {
  const std::pair<uint32_t, uint32_t> ranges[] = {{0, 149}, {SWEEP_SEED_MAX - 5, SWEEP_SEED_MAX}};
  for (auto [from, to] : ranges) {
    const expected x = run_every_seed(script, model, from, to, homes);
    for (bool seed_by_seed : {false, true}) {
      SCOPED_TRACE(std::string(seed_by_seed ? "seed by seed" : "grouped") + ", seeds from " + std::to_string(from));
      expect_agrees(sweep_with(script, &model, from, to, homes, seed_by_seed), x);
    }
  }
  for (uint32_t seed : {0u, 7u, 4242u}) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " alone");
    expect_agrees(sweep_with(script, &model, seed, seed, homes, false), run_every_seed(script, model, seed, seed, homes));
  }
}

TEST(SweepLayout, ExamplesAgreeWithEachSeedsRun) {
  for (const char* name : {"ato-reverse", "oval-crossing", "station-shuttle", "broken-never-home"}) {
    SCOPED_TRACE(name);
    const std::string base = std::string(EXAMPLES_DIR) + "/" + name;
    const std::string script = read_file(base + ".txt");
    const layout_model model(parse_layout(read_file(base + ".layout.toml")));
    for (int32_t homes : {1, 3}) expect_sweep_agrees(script, model, homes);
    // The whole sweep has a cycle time for every cycle a run completes.
    const sweep_result all = sweep_with(script, &model, 0, SWEEP_SEED_MAX, 2, false, 4);
    EXPECT_EQ(all.cycle_ms.n, all.cycle_steps.n);
  }
}

// A script for a generated plan: runs to and past its sensors, directions,
// turnouts thrown with and without waiting, and jumps on sensors and chance.
std::string layout_script(layout_plan_gen::rng& r, int sensors) {
  using layout_plan_gen::pick;
  auto sensor = [&] { return std::to_string(pick(r, 1, sensors)); };
  auto speed = [&] { return std::to_string(pick(r, 0, 5) == 0 ? 0 : pick(r, 8, 32)); };
  const int blocks = pick(r, 2, 5);
  std::ostringstream s;
  s << " M 1;\n";
  for (int b = 0; b < blocks; ++b) {
    s << ":" << b << ":\n";
    const int n = pick(r, 1, 5);
    for (int i = 0; i < n; ++i) {
      switch (pick(r, 0, 9)) {
        case 0: s << " ? " << pick(r, 0, blocks - 1) << " " << pick(r, 1, 9) << ";\n"; break;
        case 1: s << " $ " << pick(r, 0, blocks - 1) << " " << sensor() << " " << pick(r, 0, 1) << ";\n"; break;
        case 2:
        case 3: s << " R " << speed() << " 1 " << sensor() << " " << sensor() << ";\n"; break;
        // Past its sensor the train runs on while the script goes on.
        case 4:
          s << " X " << speed() << " " << sensor() << ";\n D " << pick(r, 1, 2) << " " << pick(r, 1, 2) << ";\n";
          break;
        case 5: s << " D " << pick(r, 1, 2) << " " << pick(r, 1, 2) << ";\n"; break;
        case 6: s << " T " << pick(r, 1, 2) << " " << pick(r, 1, 2) << ";\n U;\n"; break;
        case 7: s << " T " << pick(r, 1, 2) << " " << pick(r, 1, 2) << ";\n"; break;
        case 8: s << " S " << pick(r, 1, 20) << ";\n"; break;
        default: s << " Z " << pick(r, 1, 30) << ";\n"; break;
      }
    }
    s << " J " << pick(r, 0, blocks - 1) << ";\n";
  }
  s << "/\n";
  return s.str();
}

TEST(SweepLayout, GeneratedLayoutsAgreeWithEachSeedsRun) {
  layout_plan_gen::rng r(20261218);
  std::set<layout_event_kind> kinds;
  int homes_seen = 0;
  for (int i = 0; i < 30; ++i) {
    int sensors = 0, turnouts = 0;
    const std::string plan = layout_plan_gen::generate_plan(r, sensors, turnouts);
    const std::string script = layout_script(r, sensors);
    SCOPED_TRACE(plan + "\n" + script);
    const layout_model model(parse_layout(plan));
    expect_sweep_agrees(script, model, 2);
    const sweep_result all = sweep_with(script, &model, 0, SWEEP_SEED_MAX, 2, false, 4);
    for (const sweep_layout_finding& f : all.layout_findings) kinds.insert(f.kind);
    homes_seen += all.count[static_cast<int>(sweep_class::home)] != 0 ? 1 : 0;
  }
  // The plans and scripts meet faults of several kinds, and some come home.
  EXPECT_GE(kinds.size(), 4u);
  EXPECT_GE(homes_seen, 5);
}

// A shuttle on one line between buffer stops: stop sensors at both ends.
const char* const SHUTTLE_LINE = R"(
[sections.line]
track = 1
pieces = ["line"]
[pieces.line]
length = 300
start = "buffer"
end = "buffer"
[sensors.west]
number = 1
piece = "line"
at = 20
[sensors.east]
number = 2
piece = "line"
at = 280
[train]
piece = "line"
at = 150
)";

// A run whose stop sensor is behind the train: it meets the buffer stop and
// its wait never ends. The stalled train is proved never home for every
// seed, with the fault at the `R`; turned round first, it shuttles home.
TEST(SweepLayout, StalledTrainIsNeverHomeWithItsFaultAtTheRun) {
  const layout_model model(parse_layout(SHUTTLE_LINE));
  const std::string stalls = ":0:\n M 1;\n D 1 1;\n R 20 1 1 1;\n J 0;\n/\n";
  const sweep_result r = sweep_with(stalls, &model, 0, SWEEP_SEED_MAX, 2, false, 4);
  EXPECT_EQ(r.count[static_cast<int>(sweep_class::never_home)], 65535u);
  ASSERT_EQ(r.layout_findings.size(), 1u);
  EXPECT_EQ(r.layout_findings[0].kind, layout_event_kind::buffer_stop);
  EXPECT_EQ(r.layout_findings[0].line, 4u);
  EXPECT_EQ(r.layout_findings[0].seeds, 65535u);
  EXPECT_EQ(r.layout_findings[0].first_seed, 0u);
  EXPECT_EQ(r.cycle_ms.n, 0u);

  const std::string shuttles = ":0:\n M 1;\n D 1 2;\n R 20 1 1 1;\n D 1 1;\n R 20 1 2 2;\n J 0;\n/\n";
  const sweep_result home = sweep_with(shuttles, &model, 0, SWEEP_SEED_MAX, 2, false, 4);
  EXPECT_EQ(home.count[static_cast<int>(sweep_class::home)], 65535u);
  EXPECT_TRUE(home.layout_findings.empty());
  // From west to east and back: 260 cm at speed step 20 each way, the same in every seed.
  EXPECT_EQ(home.cycle_ms.n, 65535u);
  EXPECT_GT(home.cycle_ms.min, 0u);
  EXPECT_EQ(home.cycle_ms.min, home.cycle_ms.max);
}

void expect_plain(const sweep_result& got, const sweep_result& want) {
  EXPECT_EQ(got.line_seeds, want.line_seeds);
  EXPECT_EQ(got.line_first_seed, want.line_first_seed);
  for (int c = 0; c < SWEEP_CLASSES; ++c) EXPECT_EQ(got.count[c], want.count[c]);
  EXPECT_EQ(got.home_visits, want.home_visits);
  EXPECT_EQ(got.steps, want.steps);
  EXPECT_TRUE(got.layout_findings.empty());
  EXPECT_EQ(got.cycle_ms.n, 0u);
  EXPECT_EQ(got.cycle_steps.median, want.cycle_steps.median);
}

// A layout is the sweep's alone: every thread that worked for it, the
// calling thread first, has none once it is over, however it ended, so a
// sweep without a layout after it gives the plain result.
TEST(SweepLayout, LayoutIsLeftBehindByNoSweep) {
  const std::string script = read_file(std::string(EXAMPLES_DIR) + "/station-shuttle.txt");
  const layout_model model(
      parse_layout(read_file(std::string(EXAMPLES_DIR) + "/station-shuttle.layout.toml")));
  const sweep_result plain = sweep_with(script, nullptr, 0, SWEEP_SEED_MAX, 2, false, 8);
  const sweep_result with = sweep_with(script, &model, 0, SWEEP_SEED_MAX, 2, true, 8);
  EXPECT_NE(with.cycle_ms.n, 0u);
  EXPECT_EQ(layout_model_attached(), nullptr);
  expect_plain(sweep_with(script, nullptr, 0, SWEEP_SEED_MAX, 2, true, 8), plain);

  // Stopped before it starts, and refused for a script that fails the passes.
  std::atomic<bool> stop{true};
  sweep_options o;
  o.layout = &model;
  o.cancel = &stop;
  o.jobs = 8;
  o.eager_threads = true;
  o.seed_by_seed = true;
  EXPECT_THROW(sweep_run(reinterpret_cast<const uint8_t*>(script.data()), script.size(), o), sweep_stopped);
  EXPECT_EQ(layout_model_attached(), nullptr);
  const std::string bad = ":0:\n J 9;\n/\n";
  o.cancel = nullptr;
  EXPECT_THROW(sweep_run(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), o), std::invalid_argument);
  EXPECT_EQ(layout_model_attached(), nullptr);
  expect_plain(sweep_with(script, nullptr, 0, SWEEP_SEED_MAX, 2, false, 8), plain);
}

}  // namespace
