// A layout's numbered parts by kind, and the statement table's parameter
// letters that name them.
#include "session/layout-parts.h"

namespace {

// Ties three namings of a layout's parts together: statement parameter letters, model event ids
// and the names the layout declares. The first two resolve to a layout_part_kind, and that kind
// indexes both the constant word table and the per-kind lists that the constructor fills once.
// Lookups then go by kind and number. The enum's order, the table's rows and LAYOUT_PART_KINDS
// must change together, since a kind is used directly as an index.
struct kind_words {
  char param;  // the statement table's letter for a parameter naming this kind
  const char* word;
  const char* plural;
};

// Indexed by layout_part_kind.
constexpr kind_words KINDS[LAYOUT_PART_KINDS] = {
    {'N', "sensor", "sensors"},
    {'P', "turnout", "turnouts"},
    {'T', "track", "track sections"},
    {'A', "accessory", "accessories"},
    {'D', "deceleration profile", "deceleration profiles"},
};

}  // namespace

// The row's position is the result: 'T' matches at index 2, which is layout_part_kind::track. When
// no row matches, kind keeps the caller's value.
bool layout_part_of_param(char param, layout_part_kind& kind) {
  for (int i = 0; i < LAYOUT_PART_KINDS; ++i) {
    if (KINDS[i].param == param) {
      kind = static_cast<layout_part_kind>(i);
      return true;
    }
  }
  return false;
}

// The cases follow what the event's id numbers, not what the event is about: stopped and
// never_arrives carry a sensor's number.
bool layout_event_part(layout_event_kind event, layout_part_kind& kind) {
  switch (event) {
    case layout_event_kind::run_started:
    case layout_event_kind::sensor_passed:
    case layout_event_kind::braking_started:
    case layout_event_kind::stopped:
    case layout_event_kind::passed_target:
    case layout_event_kind::never_arrives:
    case layout_event_kind::brake_missed:
      kind = layout_part_kind::sensor;
      return true;
    case layout_event_kind::against_turnout:
    case layout_event_kind::turnout_thrown:
    case layout_event_kind::turnout_under_train:
      kind = layout_part_kind::turnout;
      return true;
    case layout_event_kind::section_reversed:
    case layout_event_kind::short_at_gap:
      kind = layout_part_kind::track;
      return true;
    // The id names no part here, so kind is left untouched and must not be read.
    case layout_event_kind::buffer_stop:
    case layout_event_kind::no_speed:
    case layout_event_kind::halted:
      return false;
  }
  return false;
}

const char* layout_part_word(layout_part_kind kind) { return KINDS[static_cast<int>(kind)].word; }
const char* layout_part_plural(layout_part_kind kind) { return KINDS[static_cast<int>(kind)].plural; }

// Names are copied, so the lists don't depend on the layout_desc afterwards.
layout_parts::layout_parts(const layout_desc& layout) {
  auto add = [this](layout_part_kind kind, const std::string& name, int number, layout_place place) {
    parts_[static_cast<int>(kind)].push_back({name, number, place});
  };
  for (const layout_sensor& s : layout.sensors) add(layout_part_kind::sensor, s.name, s.number, s.place);
  for (const layout_turnout& t : layout.turnouts) add(layout_part_kind::turnout, t.name, t.number, t.place);
  for (const layout_section& s : layout.sections) add(layout_part_kind::track, s.name, s.number, s.place);
  for (const layout_accessory& a : layout.accessories)
    add(layout_part_kind::accessory, a.name, a.number, a.place);
  for (const layout_braking& b : layout.brakings) add(layout_part_kind::profile, b.name, b.number, b.place);
}

// The first match in file order wins if a number occurs twice. The pointer refers into this
// object's list and is valid only while that list lives.
const layout_part* layout_parts::find(layout_part_kind kind, int number) const {
  for (const layout_part& p : of(kind)) {
    if (p.number == number) return &p;
  }
  return nullptr;
}

std::string layout_parts::name(layout_part_kind kind, int number) const {
  const layout_part* p = find(kind, number);
  return p != nullptr ? p->name : std::string();
}

std::string layout_parts::label(layout_part_kind kind, int number) const {
  const layout_part* p = find(kind, number);
  if (p == nullptr) return std::to_string(number);
  return p->name + " (" + std::to_string(number) + ")";
}

// Also true for a layout that declares no numbered parts, not just for a default-constructed
// object.
bool layout_parts::empty() const {
  for (const std::vector<layout_part>& v : parts_) {
    if (!v.empty()) return false;
  }
  return true;
}
