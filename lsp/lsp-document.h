// An open document of the language server: its text and version, edited by
// the client's changes, with positions converted between the protocol's
// (line, character) and byte offsets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// How the client counts characters in a line.
enum class lsp_encoding { utf16, utf8 };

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

  // Lines as the protocol counts them (LF, CR LF or CR end one); line 0 is the first.
  size_t line_count() const { return starts_.size(); }
  size_t line_start(size_t line) const;  // clamped to the end of the text
  size_t line_end(size_t line) const;    // before its line end
  size_t line_of(size_t offset) const;

  // A protocol position into a byte offset, clamped into the text; false for
  // a position that is not an object of two numbers.
  bool offset_of(const nlohmann::json& position, size_t& offset) const;
  nlohmann::json position(size_t offset) const;
  nlohmann::json range(size_t from, size_t to) const;

 private:
  std::string text_;
  std::vector<size_t> starts_;
  int64_t version_ = 0;
  lsp_encoding encoding_ = lsp_encoding::utf16;
};
