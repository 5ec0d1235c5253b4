// Script engine over thousands of generated scripts: a script that passes both
// loading passes never meets an interpreter state with no action unless it
// runs off the end of the script memory, and a run is reproducible.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "control/fsm.h"
#include "control/random.h"
#include "emulator/emu-run.h"
#include "emulator/fatal-stub.h"
#include "run-fixture.h"
#include "script/mem.h"

namespace {

constexpr int SCRIPTS = 3000;
constexpr int MAX_STEPS = 3000;

// Valid values of each statement's parameters (after the label of a jump).
struct param_range {
  int low, high;
};
struct statement_shape {
  char letter;
  std::vector<param_range> params;
};
const statement_shape statement_shapes[] = {
    {'J', {}},
    {'?', {{0, 10}}},
    {'$', {{1, 255}, {0, 1}}},
    {'M', {{0, 1}}},
    {'D', {{1, 2}, {1, 2}}},
    {'T', {{1, 30}, {1, 2}}},
    {'U', {}},
    {'R', {{0, 255}, {1, 255}, {1, 255}, {1, 255}}},
    {'X', {{0, 255}, {1, 255}}},
    {'A', {{0, 255}, {0, 1}}},
    {'S', {{0, 32}}},
    {'Z', {{0, 200}}},
};

// Scripts from a small grammar: mostly valid, with labels, plain, random and
// sensor jumps, every other statement, comments, blanks of every kind and
// LF, CR LF or CR line ends; now and then a value out of range, a jump to a
// label that is not defined, a script with no '/' or one that fills the memory.
class script_gen {
 public:
  explicit script_gen(uint32_t seed) : rng_(seed) {}

  std::string next() {
    text_.clear();
    eol_kind_ = pick(4);  // LF, CR LF, CR, or mixed line by line
    labels_.clear();
    for (int n = 0, count = 1 + pick(5); n < count; ++n) labels_.push_back(pick(8));
    if (chance(85)) labels_[0] = 0;  // most scripts come home

    std::vector<int> unplaced = labels_;
    for (int lines = 2 + pick(25); lines > 0; --lines) {
      if (!unplaced.empty() && chance(30)) {
        label_line(unplaced.back());
        unplaced.pop_back();
      } else {
        any_line();
      }
    }
    for (int label : unplaced) {
      label_line(label);
      any_line();
    }

    int ending = pick(20);
    if (ending == 0) {
      // No '/' and no line end: the last line runs through the erased memory.
      statement('J', {label()});
      text_.resize(text_.size() - eol_size_);
    } else if (ending == 1) {
      fill_memory();
    } else {
      if (ending > 3) statement('J', {label()});  // else the end may be reachable
      text_ += '/';
      if (chance(70)) eol();
      if (chance(20)) label_line(pick(64));  // never read
    }
    return text_;
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  bool chance(int percent) { return pick(100) < percent; }

  int label() { return chance(3) ? pick(70) : labels_[pick(static_cast<int>(labels_.size()))]; }

  void eol() {
    int kind = eol_kind_ == 3 ? pick(3) : eol_kind_;
    const char* ends[] = {"\n", "\r\n", "\r"};
    text_ += ends[kind];
    eol_size_ = kind == 1 ? 2 : 1;
  }

  void blanks() {
    const char kinds[] = {' ', ' ', ' ', '\t', '\v', '\f'};
    for (int n = 1 + (chance(20) ? pick(3) : 0); n > 0; --n) text_ += kinds[pick(6)];
  }

  // A value: usually in [low, high], rarely anything up to 255, sometimes
  // with leading zeros or written beyond 8 bits ("300" is 44).
  std::string value(int low, int high) {
    int v = chance(2) ? pick(256) : low + pick(high - low + 1);
    if (chance(3)) return std::to_string(v + 256);
    return (chance(3) ? "00" : "") + std::to_string(v);
  }

  void statement(char letter, const std::vector<int>& fixed = {}) {
    blanks();
    text_ += letter;
    std::vector<std::string> params;
    for (int v : fixed) params.push_back(std::to_string(v));
    for (const statement_shape& shape : statement_shapes) {
      if (shape.letter != letter) continue;
      for (const param_range& r : shape.params) params.push_back(value(r.low, r.high));
    }
    for (size_t i = 0; i < params.size(); ++i) {
      if (i > 0 || chance(80)) blanks();  // the first may follow the letter directly
      text_ += params[i];
    }
    if (chance(30)) blanks();
    text_ += ';';
    if (chance(15)) text_ += " note";
    eol();
  }

  void label_line(int n) {
    text_ += ':' + (n == 0 && chance(20) ? std::string() : std::to_string(n)) + ':';
    if (chance(15)) text_ += " station";
    eol();
  }

  void any_line() {
    int kind = pick(14);
    if (kind < 2) {
      if (kind == 1) blanks();  // a comment statement
      text_ += "# comment";
      eol();
    } else if (kind < 5) {
      statement("J?$" [kind - 2], { label() });
    } else {
      statement("MDTURXASZ"[pick(9)]);
    }
  }

  // Comment lines up to exactly the 8192 bytes of script memory, the last
  // line end (a line feed) in the last byte.
  void fill_memory() {
    while (text_.size() + 60 < MEM_SIZE_DEFAULT) {
      text_ += '#';
      text_.append(pick(40), 'x');
      eol();
    }
    size_t rest = MEM_SIZE_DEFAULT - text_.size();  // at least 17 bytes
    text_ += '#';
    text_.append(rest - 2, 'x');
    text_ += '\n';
  }

  std::mt19937 rng_;
  std::string text_;
  std::vector<int> labels_;
  int eol_kind_ = 0;
  size_t eol_size_ = 1;
};

struct run_result {
  bool passed = false;          // both loading passes accepted the script
  bool stopped = false;         // a fatal error ended the execution
  bool stopped_at_end = false;  // ... with the cursor at the end of the memory
  int homes = 0;
  std::string output;
};

class ScriptProperty : public RunFixture {
 protected:
  // The script run of the program, with the run loop bounded by steps
  // instead of home visits.
  static run_result run(const std::string& image, uint32_t seed) {
    emu_run_reset();
    clear_output();
    emu_run_seed(seed);
    load(image);
    run_result r;
    try {
      emu_run_check();
    } catch (const emu_stop&) {
      r.output = output();
      return r;
    }
    r.passed = true;
    emu_run_start();
    try {
      for (int step = 0; step < MAX_STEPS; ++step) {
        if (emu_run_pattern_state() == FSM_HOME) ++r.homes;
        emu_run_step();
      }
    } catch (const emu_stop&) {
      r.stopped = true;
      r.stopped_at_end = mem_is_end();
    }
    r.output = output();
    return r;
  }

  // The script text for a failure message, line ends and control bytes shown.
  static std::string escaped(const std::string& text) {
    const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : text) {
      if (ch == '\n')
        out += "\\n\n";
      else if (ch == '\r')
        out += "\\r";
      else if (ch == '\t')
        out += "\\t";
      else if (ch < 32 || ch >= 127)
        out += std::string("\\x") + hex[ch >> 4] + hex[ch & 15];
      else
        out += static_cast<char>(ch);
    }
    return out.size() > 2000 ? out.substr(0, 2000) + "..." : out;
  }

  static bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  }
};

TEST_F(ScriptProperty, CheckedScriptsStopOnlyAtTheEndOfMemory) {
  script_gen gen(20240611);
  int passed = 0, ran_off_end = 0, came_home = 0;
  for (int i = 0; i < SCRIPTS; ++i) {
    std::string image = gen.next();
    run_result r = run(image, static_cast<uint32_t>(i) * 7919u % RANDOM_PERIOD16);
    if (!r.passed) continue;
    ++passed;
    if (r.homes > 0) ++came_home;
    if (!r.stopped) continue;
    ASSERT_TRUE(r.stopped_at_end && ends_with(r.output, " INTERNAL ERROR\n"))
        << "script " << i << ":\n"
        << escaped(image) << "\noutput ends:\n"
        << r.output.substr(r.output.size() > 300 ? r.output.size() - 300 : 0);
    // The motor is switched off before the error is reported.
    size_t fatal_at = r.output.rfind("FATAL ERROR (10) AT LINE ");
    ASSERT_NE(fatal_at, std::string::npos);
    EXPECT_TRUE(ends_with(r.output.substr(0, fatal_at), ") MOTOR OFF\n")) << "script " << i;
    ++ran_off_end;
  }
  // The generator must keep producing scripts that exercise the property.
  EXPECT_GT(passed, SCRIPTS / 2);
  EXPECT_GT(came_home, SCRIPTS / 4);
  EXPECT_GT(ran_off_end, SCRIPTS / 100);
}

// Each script is run again after the next one, with the same seed: nothing
// left over from another run may change its trace.
TEST_F(ScriptProperty, SameImageAndSeedGiveTheSameOutput) {
  script_gen gen(7);
  std::string previous_image, previous_output;
  uint32_t previous_seed = 0;
  int compared = 0;
  for (int i = 0; i < SCRIPTS / 3; ++i) {
    std::string image = gen.next();
    uint32_t seed = static_cast<uint32_t>(i) * 104729u % RANDOM_PERIOD16;
    run_result r = run(image, seed);
    if (!previous_image.empty()) {
      run_result again = run(previous_image, previous_seed);
      ASSERT_EQ(again.output, previous_output) << "script " << i - 1 << ":\n"
                                               << escaped(previous_image);
      ++compared;
    }
    if (r.passed && r.output.find(" (LINE ") != std::string::npos) {
      previous_image = image;
      previous_output = r.output;
      previous_seed = seed;
    } else {
      previous_image.clear();
    }
  }
  EXPECT_GT(compared, SCRIPTS / 6);
}

}  // namespace
