// An open document of the language server.
#include "lsp/lsp-document.h"

#include <algorithm>

namespace {

// Length of the UTF-8 sequence starting with byte b (1 for a stray byte).
size_t sequence_length(unsigned char b) {
  if (b >= 0xF0 && b < 0xF8) return 4;
  if (b >= 0xE0) return b < 0xF0 ? 3 : 1;
  if (b >= 0xC0) return 2;
  return 1;
}

}  // namespace

void lsp_document::set_text(std::string text) {
  text_ = std::move(text);
  starts_.assign(1, 0);
  for (size_t i = 0; i < text_.size(); ++i) {
    if (text_[i] != '\n' && text_[i] != '\r') continue;
    if (text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n') ++i;
    starts_.push_back(i + 1);
  }
}

size_t lsp_document::line_start(size_t line) const {
  return line < starts_.size() ? starts_[line] : text_.size();
}

size_t lsp_document::line_end(size_t line) const {
  size_t end = line + 1 < starts_.size() ? starts_[line + 1] : text_.size();
  const size_t start = line_start(line);
  while (end > start && (text_[end - 1] == '\n' || text_[end - 1] == '\r')) --end;
  return end;
}

size_t lsp_document::line_of(size_t offset) const {
  return static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) -
                             starts_.begin()) -
         1;
}

bool lsp_document::offset_of(const nlohmann::json& position, size_t& offset) const {
  if (!position.is_object()) return false;
  const auto line = position.find("line");
  const auto character = position.find("character");
  if (line == position.end() || character == position.end() || !line->is_number_integer() ||
      !character->is_number_integer() || *line < 0 || *character < 0)
    return false;
  const uint64_t l = line->get<uint64_t>();
  if (l >= starts_.size()) {
    offset = text_.size();
    return true;
  }
  size_t at = starts_[l];
  const size_t end = line_end(l);
  uint64_t units = character->get<uint64_t>();
  while (at < end && units > 0) {
    const size_t n = std::min(sequence_length(static_cast<unsigned char>(text_[at])), end - at);
    const uint64_t width = encoding_ == lsp_encoding::utf8 ? n : (n == 4 ? 2 : 1);
    if (width > units) break;  // inside a character: its start
    units -= width;
    at += n;
  }
  offset = at;
  return true;
}

nlohmann::json lsp_document::position(size_t offset) const {
  offset = std::min(offset, text_.size());
  const size_t line = line_of(offset);
  size_t character = 0;
  for (size_t at = starts_[line]; at < offset;) {
    const size_t n = std::min(sequence_length(static_cast<unsigned char>(text_[at])), offset - at);
    character += encoding_ == lsp_encoding::utf8 ? n : (n == 4 ? 2 : 1);
    at += n;
  }
  return {{"line", line}, {"character", character}};
}

nlohmann::json lsp_document::range(size_t from, size_t to) const {
  return {{"start", position(from)}, {"end", position(std::max(from, to))}};
}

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
  if (!range.is_object() || !offset_of(range.value("start", nlohmann::json()), from) ||
      !offset_of(range.value("end", nlohmann::json()), to)) {
    error = "a content change with a malformed range";
    return false;
  }
  if (to < from) std::swap(from, to);
  std::string next = text_.substr(0, from);
  next += text;
  next.append(text_, to, std::string::npos);
  set_text(std::move(next));
  return true;
}
