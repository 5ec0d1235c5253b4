// A layout's numbered parts by the kind a script's parameter names: which
// kind a parameter letter of the statement table names (a sensor, a turnout,
// a track section, an accessory, a deceleration profile), what the layout
// calls each one, and how a part is shown to a user. Every companion that
// shows a part (diagnostics, hover, completion, the reports, the pictures,
// the page) takes its name from here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "session/session.h"

enum class layout_part_kind : uint8_t { sensor, turnout, track, accessory, profile };
inline constexpr int LAYOUT_PART_KINDS = 5;

// The kind of part a statement's parameter names, by its letter in the
// statement table's parameter list; false for a parameter that names none
// (a speed step, a stay, a label, a chance).
bool layout_part_of_param(char param, layout_part_kind& kind);

// How a user calls a kind: "sensor", and its plural "sensors".
const char* layout_part_word(layout_part_kind kind);
const char* layout_part_plural(layout_part_kind kind);

// The kind of part a layout model event's id names, as the model gives each
// event its id; false for an event whose id names none.
bool layout_event_part(layout_event_kind event, layout_part_kind& kind);

// One numbered part as the layout file declares it.
struct layout_part {
  std::string name;
  int number = 0;
  layout_place place;  // where the file declares it
};

// A layout's parts, by kind, in the file's order.
class layout_parts {
 public:
  layout_parts() = default;  // no layout: every name is ""
  explicit layout_parts(const layout_desc& layout);
  const std::vector<layout_part>& of(layout_part_kind kind) const {
    return parts_[static_cast<int>(kind)];
  }
  // The part of that kind with that number, or nullptr.
  const layout_part* find(layout_part_kind kind, int number) const;
  // Its name, or "" when the layout does not declare it.
  std::string name(layout_part_kind kind, int number) const;
  // How a report shows a numbered part: "loop_brake (4)", or "4" when the
  // layout does not name it (or there is no layout).
  std::string label(layout_part_kind kind, int number) const;
  bool empty() const;

 private:
  std::vector<layout_part> parts_[LAYOUT_PART_KINDS];
};
