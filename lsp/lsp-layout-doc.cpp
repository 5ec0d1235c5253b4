// An open layout file's diagnostics, hover and completion. The reader
// (layout/layout-file) decides what the file means and where each error is;
// this finds only the stretch of text an error or the cursor stands on.
#include "lsp/lsp-layout-doc.h"

#include <string_view>
#include <vector>

namespace {

using json = nlohmann::json;

constexpr int SEVERITY_ERROR = 1, SEVERITY_WARNING = 2;
constexpr int COMPLETION_REFERENCE = 18;

constexpr const char* END_NAMES[2] = {"start", "end"};
constexpr const char* LEG_NAMES[3] = {"common", "normal", "reverse"};

// What ends a bare key or value.
bool ends_word(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '=' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '#' || c == '"' || c == '\'';
}

// The end of a quoted text that opens at `from` (past its closing quote, or
// the line's end when it has none).
size_t text_end(std::string_view line, size_t from) {
  const char quote = line[from];
  for (size_t i = from + 1; i < line.size(); ++i) {
    if (quote == '"' && line[i] == '\\') {
      ++i;
      continue;
    }
    if (line[i] == quote) return i + 1;
  }
  return line.size();
}

// The end of what starts at `from` on the line: a quoted text, a list or an
// inline table to its closing bracket (the line's end when it closes further
// down), else a bare key or value.
size_t token_end(std::string_view line, size_t from) {
  if (from >= line.size()) return from;
  const char c = line[from];
  if (c == '"' || c == '\'') return text_end(line, from);
  if (c == '[' || c == '{') {
    int depth = 0;
    for (size_t i = from; i < line.size(); ++i) {
      if (line[i] == '"' || line[i] == '\'') {
        i = text_end(line, i) - 1;
      } else if (line[i] == '[' || line[i] == '{') {
        ++depth;
      } else if (line[i] == ']' || line[i] == '}') {
        if (--depth == 0) return i + 1;
      } else if (line[i] == '#') {
        break;
      }
    }
    return line.size();
  }
  size_t to = from;
  while (to < line.size() && !ends_word(line[to])) ++to;
  return to == from ? from + 1 : to;
}

std::string_view line_text(const lsp_document& doc, lsp_line line) {
  const size_t start = doc.line_start(line);
  return std::string_view(doc.text()).substr(start, doc.line_end(line) - start);
}

// The quoted text the offset stands in on its line, as [from, to) with its
// quotes; false when it stands in none.
bool text_at(std::string_view line, size_t at, size_t& from, size_t& to) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '#') return false;
    if (line[i] != '"' && line[i] != '\'') continue;
    const size_t end = text_end(line, i);
    if (at > i && at < end + (end == line.size() ? 1 : 0)) {
      from = i;
      to = end;
      return true;
    }
    i = end - 1;
  }
  return false;
}

// The text of a quoted string without its quotes (escapes are not undone:
// names have none).
std::string unquoted(std::string_view token) {
  if (token.empty()) return "";
  size_t end = token.size();
  if (end >= 2 && token.back() == token.front()) --end;
  return std::string(token.substr(1, end - 1));
}

template <typename Part>
int32_t index_named(const std::vector<Part>& parts, std::string_view name) {
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

// What a name used in a value stands for: a piece, a turnout leg or a buffer.
std::string used_name_words(const layout_desc& desc, const std::string& text) {
  if (text == "buffer") return "**buffer**: a buffer stop, where the track ends";
  std::string name = text;
  if (const size_t dot = text.rfind('.'); dot != std::string::npos) {
    const std::string part = text.substr(dot + 1);
    for (const char* known : {"start", "end", "common", "normal", "reverse"}) {
      if (part == known) name = text.substr(0, dot);
    }
  }
  if (const int32_t p = index_named(desc.pieces, name); p >= 0)
    return lsp_layout_piece_words(desc, static_cast<size_t>(p));
  if (const int32_t t = index_named(desc.turnouts, name); t >= 0)
    return lsp_layout_turnout_words(desc, static_cast<size_t>(t));
  return "";
}

// The part whose table the file names at this place.
std::string declared_at(const layout_desc& desc, const lsp_document& doc, size_t offset) {
  auto at = [&](const layout_place& place) {
    return place.line != 0 && doc.offset(lsp_layout_position::of(place.line, place.column)) == offset;
  };
  for (size_t i = 0; i < desc.pieces.size(); ++i) {
    if (at(desc.pieces[i].place)) return lsp_layout_piece_words(desc, i);
  }
  for (size_t i = 0; i < desc.turnouts.size(); ++i) {
    if (at(desc.turnouts[i].place)) return lsp_layout_turnout_words(desc, i);
  }
  for (const layout_sensor& s : desc.sensors) {
    if (at(s.place)) return lsp_layout_part_words(desc, layout_part_kind::sensor, s.number);
  }
  for (const layout_section& s : desc.sections) {
    if (at(s.place)) return lsp_layout_part_words(desc, layout_part_kind::track, s.number);
  }
  for (const layout_accessory& a : desc.accessories) {
    if (at(a.place)) return lsp_layout_part_words(desc, layout_part_kind::accessory, a.number);
  }
  for (const layout_braking& b : desc.brakings) {
    if (at(b.place)) return lsp_layout_part_words(desc, layout_part_kind::profile, b.number);
  }
  return "";
}

}  // namespace

json lsp_layout_diagnostics(const lsp_document& doc, const lsp_layout& layout) {
  json out = json::array();
  for (const layout_file_error& e : layout.file.errors) {
    const lsp_layout_position place = lsp_layout_position::of(e.line, e.column);
    const size_t from = doc.offset(place);
    const size_t start = doc.line_start(place.line);
    const size_t to = start + token_end(line_text(doc, place.line), from - start);
    out.push_back({{"range", doc.range(from, std::min(to, doc.line_end(place.line)))},
                   {"severity", e.warning ? SEVERITY_WARNING : SEVERITY_ERROR},
                   {"source", "layoutcheck"},
                   {"code", "layout-file"},
                   {"message", e.message}});
  }
  return out;
}

json lsp_layout_hover(const lsp_document& doc, const lsp_layout& layout, size_t offset) {
  const layout_desc& desc = layout.file.desc;
  const lsp_line line = doc.line_of(offset);
  const size_t start = doc.line_start(line);
  const std::string_view text = line_text(doc, line);
  const size_t at = offset - start;
  size_t from = 0, to = 0;
  std::string words;
  if (text_at(text, at, from, to)) {
    // A quoted key names its table; a quoted value names a piece or a turnout leg.
    words = declared_at(desc, doc, start + from);
    if (words.empty()) words = used_name_words(desc, unquoted(text.substr(from, to - from)));
  } else {
    from = at;
    while (from > 0 && !ends_word(text[from - 1]) && text[from - 1] != '.') --from;
    to = at;
    while (to < text.size() && !ends_word(text[to]) && text[to] != '.') ++to;
    if (from == to) return nullptr;
    words = declared_at(desc, doc, start + from);
  }
  if (words.empty()) return nullptr;
  return {{"contents", {{"kind", "markdown"}, {"value", words}}},
          {"range", doc.range(start + from, start + to)}};
}

json lsp_layout_completion(const lsp_document& doc, const layout_desc& names, size_t offset) {
  json items = json::array();
  const lsp_line line = doc.line_of(offset);
  const size_t start = doc.line_start(line);
  const std::string_view text = line_text(doc, line).substr(0, offset - start);
  // KEY = VALUE, the cursor in the value.
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string_view::npos) return items;
  const size_t key_from = i;
  while (i < text.size() && !ends_word(text[i]) && text[i] != '.') ++i;
  const std::string_view key = text.substr(key_from, i - key_from);
  i = text.find_first_not_of(" \t", i);
  if (i == std::string_view::npos || text[i] != '=') return items;
  // Inside a quoted text, the name replaces what is typed of it; else it
  // comes with its quotes where a value may begin.
  size_t from = 0, to = 0;
  size_t replace_from = offset;
  std::string quote = "\"";
  if (text_at(line_text(doc, line), text.size(), from, to) && from > i) {
    replace_from = start + from + 1;
    quote = "";
  } else {
    const size_t last = text.find_last_not_of(" \t");
    const char c = text[last];
    if (c != '=' && c != '[' && c != ',') return items;
  }
  auto add = [&](const std::string& name, const std::string& detail) {
    items.push_back({{"label", name},
                     {"kind", COMPLETION_REFERENCE},
                     {"detail", detail},
                     {"textEdit", {{"range", doc.range(replace_from, offset)}, {"newText", quote + name + quote}}}});
  };
  if (key == "piece" || key == "pieces") {
    for (const layout_piece& p : names.pieces) add(p.name, "piece");
  } else if (key == "start" || key == "end" || key == "common" || key == "normal" || key == "reverse") {
    const bool piece_end = key == "start" || key == "end";
    if (piece_end) add("buffer", "a buffer stop: the track ends here");
    for (const layout_piece& p : names.pieces) {
      for (const char* end : END_NAMES) add(p.name + "." + end, std::string("the ") + end + " of piece " + p.name);
    }
    if (piece_end) {
      for (const layout_turnout& t : names.turnouts) {
        for (const char* leg : LEG_NAMES)
          add(t.name + "." + leg, std::string("the ") + leg + " leg of turnout " + t.name);
      }
    }
  }
  return items;
}
