// The script against its layout: the statements' parameters by the engine's
// own statement table, the layout's parts by number.
#include "check/check-layout.h"

#include <algorithm>
#include <cstdlib>

#include "session/layout-parts.h"
#include "session/script-parts.h"

namespace {

// The parts the layout does declare, the nearest numbers first (the lower of
// two as near), a few of them: a slip of one digit is then the first named.
std::string declared_hint(const std::vector<layout_part>& parts, layout_part_kind kind, int number) {
  if (parts.empty()) return std::string("the layout declares no ") + layout_part_plural(kind);
  std::vector<layout_part> near = parts;
  std::stable_sort(near.begin(), near.end(), [number](const layout_part& a, const layout_part& b) {
    const int da = std::abs(a.number - number), db = std::abs(b.number - number);
    return da != db ? da < db : a.number < b.number;
  });
  constexpr size_t SHOWN = 5;
  std::string text = std::string("the layout's ") + layout_part_plural(kind) + ", nearest first: ";
  for (size_t i = 0; i < near.size() && i < SHOWN; ++i) {
    if (i != 0) text += ", ";
    text += near[i].name + " (" + std::to_string(near[i].number) + ")";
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
      layout_part_kind part;
      if (!layout_part_of_param(st.shape->params[i], part)) continue;
      const int number = st.params[i].value;
      if (parts.find(part, number) != nullptr) continue;
      check_diag d;
      d.error = true;
      d.finding = "not-in-layout";
      d.line = line;
      d.column = column_of(st.params[i].pos, start);
      d.message = std::string(layout_part_word(part)) + " " + std::to_string(number) +
                  " is not in the layout";
      d.hint = declared_hint(parts.of(part), part, number);
      diags.push_back(std::move(d));
    }
  }
  return diags;
}
