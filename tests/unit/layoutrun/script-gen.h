// Test helper: scripts from a small grammar, mostly valid, for property and
// thread tests.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "script/mem.h"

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
