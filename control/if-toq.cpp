// Turnout operation queue: paces turnout actions at least 100 ticks apart.
#include "control/if-toq.h"

#include "control/hardware.h"

namespace {

struct toq_entry {
  uint8_t id;
  int32_t direction;
};

// The spacing time: an action is performed only once sw_tmr has passed this.
constexpr uint16_t TOQ_SPACING = 99;

toq_entry queue[IF_TOQ_SIZE];
uint8_t qnitems = 0;
uint8_t qhead = 0;
uint8_t qtail = 0;
uint16_t sw_tmr = 0;

// Requests beyond the capacity are dropped silently; requests are never merged.
void if_toq_set(uint8_t id, int32_t direction) {
  if (qnitems == IF_TOQ_SIZE) return;
  ++qnitems;
  queue[qhead] = {id, direction};
  if (++qhead == IF_TOQ_SIZE) qhead = 0;
}

void if_toq_set_all(int32_t direction) {
  for (uint8_t id = 1; id <= IF_TOQ_SIZE; ++id) if_toq_set(id, direction);
}

// Hands the oldest request to the turnout driver; the caller knows the queue
// is not empty and the spacing time has passed.
void if_toq_perform() {
  --qnitems;
  const toq_entry& e = queue[qtail];
  if (if_turnout_action(e.id, e.direction)) sw_tmr = 0;
  if (++qtail == IF_TOQ_SIZE) qtail = 0;
}

}  // namespace

void if_toq_init() {
  qnitems = qhead = qtail = 0;
  sw_tmr = 0;
  if_turnout_init();
}

void if_toq_set_normal(uint8_t id) { if_toq_set(id, 0); }
void if_toq_set_reverse(uint8_t id) { if_toq_set(id, 1); }
void if_toq_set_all_normal() { if_toq_set_all(0); }
void if_toq_set_all_reverse() { if_toq_set_all(1); }
bool if_toq_is_done() { return qnitems == 0; }

int if_toq_next(uint16_t ticks) {
  if (sw_tmr <= TOQ_SPACING) {
    sw_tmr = static_cast<uint16_t>(sw_tmr + ticks);
    return 1;
  }
  if (qnitems == 0) return 0;
  if_toq_perform();
  return 1;
}

void if_toq_drain() {
  while (qnitems != 0) {
    // One-tick calls below the spacing time only count: they end at TOQ_SPACING + 1.
    if (sw_tmr <= TOQ_SPACING) sw_tmr = TOQ_SPACING + 1;
    if_toq_perform();
  }
}

uint16_t if_toq_timer() { return sw_tmr; }
void if_toq_timer_set(uint16_t ticks) { sw_tmr = ticks; }
