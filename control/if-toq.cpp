// Turnout operation queue: paces turnout actions at least 100 ticks apart.
#include "control/if-toq.h"

#include "control/hardware.h"

namespace {

// The spacing time: an action is performed only once sw_tmr has passed this.
constexpr uint16_t TOQ_SPACING = 99;

thread_local constinit if_toq_state toq;

// Requests beyond the capacity are dropped silently; requests are never merged.
void if_toq_set(uint8_t id, int32_t direction) {
  if (toq.nitems == IF_TOQ_SIZE) return;
  ++toq.nitems;
  toq.queue[toq.head] = {id, direction};
  if (++toq.head == IF_TOQ_SIZE) toq.head = 0;
}

void if_toq_set_all(int32_t direction) {
  for (uint8_t id = 1; id <= IF_TOQ_SIZE; ++id) if_toq_set(id, direction);
}

// Hands the oldest request to the turnout driver; the caller knows the queue
// is not empty and the spacing time has passed.
void if_toq_perform() {
  --toq.nitems;
  const if_toq_entry e = toq.queue[toq.tail];
  toq.queue[toq.tail] = {};
  if (++toq.tail == IF_TOQ_SIZE) toq.tail = 0;
  if (if_turnout_action(e.id, e.direction)) toq.sw_tmr = 0;
}

}  // namespace

void if_toq_init() {
  toq = {};
  if_turnout_init();
}

void if_toq_set_normal(uint8_t id) { if_toq_set(id, 0); }
void if_toq_set_reverse(uint8_t id) { if_toq_set(id, 1); }
void if_toq_set_all_normal() { if_toq_set_all(0); }
void if_toq_set_all_reverse() { if_toq_set_all(1); }
bool if_toq_is_done() { return toq.nitems == 0; }

int if_toq_next(uint16_t ticks) {
  if (toq.sw_tmr <= TOQ_SPACING) {
    toq.sw_tmr = static_cast<uint16_t>(toq.sw_tmr + ticks);
    return 1;
  }
  if (toq.nitems == 0) return 0;
  if_toq_perform();
  return 1;
}

void if_toq_drain() {
  while (toq.nitems != 0) {
    // One-tick calls below the spacing time only count: they end at TOQ_SPACING + 1.
    if (toq.sw_tmr <= TOQ_SPACING) toq.sw_tmr = TOQ_SPACING + 1;
    if_toq_perform();
  }
}

if_toq_state if_toq_save() { return toq; }
void if_toq_restore(const if_toq_state& state) { toq = state; }

uint16_t if_toq_timer() { return toq.sw_tmr; }
void if_toq_timer_set(uint16_t ticks) { toq.sw_tmr = ticks; }
