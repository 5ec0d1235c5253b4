// Turnout operation queue: paces turnout actions at least 100 ticks apart.
#pragma once
#include <cstdint>

// Capacity of the queue: one entry per turnout of the layout.
inline constexpr uint8_t IF_TOQ_SIZE = 21;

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

// Test-only view of the spacing timer, and a way to set it.
uint16_t if_toq_timer();
void if_toq_timer_set(uint16_t ticks);
