// The script against its layout: the statements' parameters by the engine's
// own statement table, the layout's parts by number.
#include "check/check-layout.h"

#include <algorithm>
#include <cstdlib>

#include "session/script-parts.h"

namespace {

// What the layout calls one numbered part.
struct declared {
  std::string name;
  int number = 0;
};

// One kind of part a parameter can name: what a user calls it, and what the
// layout declares of it.
struct part_kind {
  const char* what;    // "sensor"
  const char* plural;  // "sensors"
  std::vector<declared> parts;
};

// The parts of each kind, by the parameter letter of the statement table that
// names them; nullptr for a parameter that names no part of the layout.
struct layout_parts {
  part_kind sensors{"sensor", "sensors", {}};
  part_kind turnouts{"turnout", "turnouts", {}};
  part_kind tracks{"track", "track sections", {}};
  part_kind accessories{"accessory", "accessories", {}};
  part_kind profiles{"deceleration profile", "deceleration profiles", {}};

  explicit layout_parts(const layout_desc& layout) {
    for (const layout_sensor& s : layout.sensors) sensors.parts.push_back({s.name, s.number});
    for (const layout_turnout& t : layout.turnouts) turnouts.parts.push_back({t.name, t.number});
    for (const layout_section& s : layout.sections) tracks.parts.push_back({s.name, s.number});
    for (const layout_accessory& a : layout.accessories)
      accessories.parts.push_back({a.name, a.number});
    for (const layout_braking& b : layout.brakings) profiles.parts.push_back({b.name, b.number});
  }

  const part_kind* of(char param) const {
    switch (param) {
      case 'N': return &sensors;
      case 'P': return &turnouts;
      case 'T': return &tracks;
      case 'A': return &accessories;
      case 'D': return &profiles;
      default: return nullptr;
    }
  }
};

bool is_declared(const part_kind& kind, int number) {
  return std::any_of(kind.parts.begin(), kind.parts.end(),
                     [number](const declared& d) { return d.number == number; });
}

// The parts the layout does declare, the nearest numbers first (the lower of
// two as near), a few of them: a slip of one digit is then the first named.
std::string declared_hint(const part_kind& kind, int number) {
  if (kind.parts.empty()) return std::string("the layout declares no ") + kind.plural;
  std::vector<declared> near = kind.parts;
  std::stable_sort(near.begin(), near.end(), [number](const declared& a, const declared& b) {
    const int da = std::abs(a.number - number), db = std::abs(b.number - number);
    return da != db ? da < db : a.number < b.number;
  });
  constexpr size_t SHOWN = 5;
  std::string text = std::string("the layout's ") + kind.plural + ", nearest first: ";
  for (size_t i = 0; i < near.size() && i < SHOWN; ++i) {
    text += (i ? ", " : "") + near[i].name + " (" + std::to_string(near[i].number) + ")";
  }
  if (near.size() > SHOWN) text += ", and " + std::to_string(near.size() - SHOWN) + " more";
  return text;
}

}  // namespace

std::vector<check_diag> check_layout(const std::string& image, const layout_desc& layout) {
  const layout_parts parts(layout);
  const std::vector<uint32_t> starts = session_line_starts(image);
  text_reader reader(image);

  std::vector<check_diag> diags;
  for (uint32_t line = 1; line < starts.size(); ++line) {
    const uint32_t start = starts[line];
    if (start >= image.size()) break;
    const script_line_start kind = script_line_start_of(static_cast<uint8_t>(image[start]));
    // The reader stops at the end line: nothing after it is a statement.
    if (kind == script_line_start::end) break;
    if (kind != script_line_start::statement) continue;
    size_t end = line + 1 < starts.size() ? std::min<size_t>(starts[line + 1], image.size()) : image.size();
    while (end > start && (image[end - 1] == '\n' || image[end - 1] == '\r')) --end;
    const line_parts st = reader.line_at(start, end);
    if (st.shape == nullptr) continue;
    for (int i = 0; i < st.count && st.shape->params[i] != '\0'; ++i) {
      const part_kind* part = parts.of(st.shape->params[i]);
      const int number = st.params[i].value;
      if (part == nullptr || is_declared(*part, number)) continue;
      check_diag d;
      d.error = true;
      d.finding = "not-in-layout";
      d.line = line;
      d.column = column_of(st.params[i].pos, start);
      d.message = std::string(part->what) + " " + std::to_string(number) +
                  " is not in the layout";
      d.hint = declared_hint(*part, number);
      diags.push_back(std::move(d));
    }
  }
  return diags;
}
