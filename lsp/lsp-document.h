// An open document of the language server: its text and version, edited by
// the client's changes, and the one place that turns the editor's and the
// engine's positions (lsp-position.h) into byte offsets of the text and back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lsp/lsp-position.h"

class lsp_document {
 public:
  lsp_document() { set_text(""); }
  lsp_document(std::string text, int64_t version, lsp_encoding encoding)
      : version_(version), encoding_(encoding) {
    set_text(std::move(text));
  }

  const std::string& text() const { return text_; }
  int64_t version() const { return version_; }
  void set_version(int64_t v) { version_ = v; }
  lsp_encoding encoding() const { return encoding_; }

  void set_text(std::string text);
  // One entry of didChange's contentChanges: a range and its new text, or the
  // whole text. False (the text unchanged) with a reason for a malformed one.
  bool apply_change(const nlohmann::json& change, std::string& error);

  // Lines as the protocol counts them (LF, CR LF or CR end one).
  size_t line_count() const { return starts_.size(); }
  lsp_line last_line() const { return lsp_line::from_editor(starts_.size() - 1); }
  size_t line_start(lsp_line line) const;  // clamped to the end of the text
  size_t line_end(lsp_line line) const;    // before its line end
  lsp_line line_of(size_t offset) const;

  // Positions into byte offsets, clamped into the text: past a line's end is
  // its end, past the last line the text's end.
  size_t offset(lsp_editor_position position) const;
  size_t offset(lsp_engine_position position) const;
  size_t offset(lsp_layout_position position) const;
  // An offset (clamped into the text) as the editor counts it.
  lsp_editor_position editor_at(size_t offset) const;

  // The protocol's Position objects. offset_of is false for a position that
  // is not an object of two numbers, each 0 or more.
  bool offset_of(const nlohmann::json& position, size_t& offset) const;
  nlohmann::json position(size_t offset) const;
  nlohmann::json range(size_t from, size_t to) const;

 private:
  std::string text_;
  std::vector<size_t> starts_;
  int64_t version_ = 0;
  lsp_encoding encoding_ = lsp_encoding::utf16;
};
