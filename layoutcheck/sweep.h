// Sweep over every seed: what each run of a script did, counted in seeds.
#pragma once
#include <cstdint>
#include <vector>

// One '?' or '$' line: in how many seeds it jumped and fell through, and the
// smallest seed that did each.
struct sweep_jump {
  uint16_t line;
  uint32_t taken = 0, not_taken = 0;  // seeds
  uint32_t first_taken = UINT32_MAX, first_not_taken = UINT32_MAX;
};

struct sweep_result {
  std::vector<uint32_t> line_seeds;       // index = script line number: seeds in which it ran
  std::vector<uint32_t> line_first_seed;  // smallest such seed, UINT32_MAX for none
  std::vector<sweep_jump> jumps;          // every '?' and '$' line, in line order
};
