// An open document of the language server.
#include "lsp/lsp-document.h"

#include <algorithm>
#include <string_view>

#include "session/session.h"

// Text and line starts are replaced together: every lookup below indexes text_ through starts_, so
// one must not change without the other.
void lsp_document::set_text(std::string text) {
  text_ = std::move(text);
  starts_ = session_text_line_starts(text_);
}

// A line past the last starts at the text's end, which lets callers ask for line.next() on the
// last line.
size_t lsp_document::line_start(lsp_line line) const {
  return line.editor() < starts_.size() ? starts_[line.editor()] : text_.size();
}

size_t lsp_document::line_end(lsp_line line) const {
  size_t end = line.next().editor() < starts_.size() ? starts_[line.next().editor()] : text_.size();
  const size_t start = line_start(line);
  while (end > start && (text_[end - 1] == '\n' || text_[end - 1] == '\r')) --end;
  return end;
}

lsp_line lsp_document::line_of(size_t offset) const {
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return lsp_line::from_editor(static_cast<size_t>(after - starts_.begin()) - 1);
}

size_t lsp_document::offset(lsp_editor_position position) const {
  if (position.line > last_line()) return text_.size();
  const size_t start = line_start(position.line);
  const std::string_view line(text_.data() + start, line_end(position.line) - start);
  return start + lsp_bytes_of(line, position.units, encoding_);
}

size_t lsp_document::offset(lsp_engine_position position) const {
  const size_t start = line_start(position.line);
  // The byte count is capped before the addition so that a huge one cannot overflow the sum; the
  // result then stays within the line.
  return std::min(start + std::min(position.bytes, text_.size()), line_end(position.line));
}

size_t lsp_document::offset(lsp_layout_position position) const {
  if (position.line > last_line()) return text_.size();
  const size_t start = line_start(position.line);
  const std::string_view line(text_.data() + start, line_end(position.line) - start);
  // Layout positions count characters, so the encoding agreed for the editor plays no part here.
  return start + lsp_bytes_of(line, position.characters, lsp_encoding::utf32);
}

lsp_editor_position lsp_document::editor_at(size_t offset) const {
  offset = std::min(offset, text_.size());
  const lsp_line line = line_of(offset);
  const size_t start = line_start(line);
  // To the next line's start: an offset on a line end counts its bytes too.
  const std::string_view rest(text_.data() + start, line_start(line.next()) - start);
  return {line, lsp_units_of(rest, offset - start, encoding_)};
}

// Negative numbers are refused before the unsigned conversion, which would turn them into huge
// ones. On false, `offset` is left as it was.
bool lsp_document::offset_of(const nlohmann::json& position, size_t& offset) const {
  if (!position.is_object()) return false;
  const auto line = position.find("line");
  const auto character = position.find("character");
  if (line == position.end() || character == position.end() || !line->is_number_integer() ||
      !character->is_number_integer() || *line < 0 || *character < 0)
    return false;
  // Any line past the last is past the text's end: clamped before it is a size_t.
  const uint64_t index = std::min<uint64_t>(line->get<uint64_t>(), starts_.size());
  offset = this->offset(lsp_editor_position{lsp_line::from_editor(static_cast<size_t>(index)),
                                            character->get<uint64_t>()});
  return true;
}

nlohmann::json lsp_document::position(size_t offset) const {
  const lsp_editor_position p = editor_at(offset);
  return {{"line", p.line.editor()}, {"character", p.units}};
}

// A `to` before `from` gives an empty range at `from`.
nlohmann::json lsp_document::range(size_t from, size_t to) const {
  return {{"start", position(from)}, {"end", position(std::max(from, to))}};
}

// Ranges are resolved against the current text, so successive changes must be applied in order. A
// failed change leaves the text alone.
bool lsp_document::apply_change(const nlohmann::json& change, std::string& error) {
  if (!change.is_object() || !change.contains("text") || !change["text"].is_string()) {
    error = "a content change without text";
    return false;
  }
  const std::string& text = change["text"].get_ref<const std::string&>();
  if (!change.contains("range")) {
    set_text(text);
    return true;
  }
  const nlohmann::json& range = change["range"];
  size_t from = 0, to = 0;
  // A missing start or end becomes null, which offset_of refuses as not an object.
  if (!range.is_object() || !offset_of(range.value("start", nlohmann::json()), from) ||
      !offset_of(range.value("end", nlohmann::json()), to)) {
    error = "a content change with a malformed range";
    return false;
  }
  if (to < from) std::swap(from, to);
  // Replacing bytes 1 to 3 of "abcd" with "X" gives "aXd".
  std::string next = text_.substr(0, from);
  next += text;
  next.append(text_, to, std::string::npos);
  set_text(std::move(next));
  return true;
}
