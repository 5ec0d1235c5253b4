// What the seeds of one worker ran: per coverage bit of the graph (script
// lines, jump sides), in how many seeds it was set and the smallest of them.
// A seed's bits are the union of the edges it took; each bit counts once per
// seed, however often the run passes it.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "layoutcheck/sweep.h"

class sweep_cover {
 public:
  sweep_cover(size_t edges, size_t bits)
      : edge_stamp_(edges, 0), bit_stamp_(bits, 0), bit_seeds(bits, 0), bit_first(bits, SWEEP_NONE) {}

  // Seeds come in ascending order: the first to set a bit is its smallest.
  void begin_seed(uint32_t seed) {
    seed_ = seed;
    if (++stamp_ == 0) {  // stamps wrapped: start them afresh
      std::fill(edge_stamp_.begin(), edge_stamp_.end(), 0);
      std::fill(bit_stamp_.begin(), bit_stamp_.end(), 0);
      stamp_ = 1;
    }
  }

  // The seed took this edge, which sets bits [b, e).
  void add_edge(uint32_t edge, const uint32_t* b, const uint32_t* e) {
    if (edge_stamp_[edge] == stamp_) return;
    edge_stamp_[edge] = stamp_;
    add_bits(b, e);
  }

  void add_bits(const uint32_t* b, const uint32_t* e) {
    for (; b != e; ++b) {
      if (bit_stamp_[*b] == stamp_) continue;
      bit_stamp_[*b] = stamp_;
      if (bit_seeds[*b]++ == 0) bit_first[*b] = seed_;
    }
  }

 private:
  std::vector<uint32_t> edge_stamp_, bit_stamp_;
  uint32_t stamp_ = 0, seed_ = 0;

 public:
  std::vector<uint32_t> bit_seeds, bit_first;
};
