// Turnout operation queue: paces turnout actions at least 100 ticks apart.
#pragma once
#include <cstdint>

// Capacity of the queue: one entry per turnout of the layout.
inline constexpr uint8_t IF_TOQ_SIZE = 21;

struct if_toq_entry {
  uint8_t id = 0;
  int32_t direction = 0;  // 0 normal, 1 reverse
  bool operator==(const if_toq_entry&) const = default;
};

// The queue and its spacing timer, one per thread. Entries outside the queued
// ones are kept empty, so equal states are equal member by member.
struct if_toq_state {
  if_toq_entry queue[IF_TOQ_SIZE]{};
  uint8_t nitems = 0;
  uint8_t head = 0;
  uint8_t tail = 0;
  uint16_t sw_tmr = 0;
  bool operator==(const if_toq_state&) const = default;
};

// Empties the queue, clears the timer and initialises the turnout driver.
void if_toq_init();
void if_toq_set_normal(uint8_t id);
void if_toq_set_reverse(uint8_t id);
void if_toq_set_all_normal();
void if_toq_set_all_reverse();
bool if_toq_is_done();

// Services the queue once; ticks counted since the previous call. Returns 0
// when there was nothing left to do (idle and the spacing time has passed).
int if_toq_next(uint16_t ticks);

// Empties the queue: the same as calling if_toq_next(1) until if_toq_is_done(),
// but the idle ticks before each action are counted in one go.
void if_toq_drain();

if_toq_state if_toq_save();
void if_toq_restore(const if_toq_state& state);

// Test-only view of the spacing timer, and a way to set it.
uint16_t if_toq_timer();
void if_toq_timer_set(uint16_t ticks);
