// Places in a script, as the language server meets them from its two sides.
// The engine counts lines from 1 and columns in bytes from 1 (the reader's
// line counter, the checker's diagnostics, the sweep's tables by line, the
// line numbers the user reads); the editor counts lines from 0 and
// characters from 0 in the units the client chose at initialize (UTF-16
// code units, or bytes). A line or a place is taken in and given out through
// these types alone, so that no other code of the server shifts a line by
// one or counts a character's units.
#pragma once
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>

// How the client counts characters in a line (utf32: one unit a character,
// as the layout file's reader counts its columns).
enum class lsp_encoding { utf16, utf8, utf32 };

// A line of the script, whichever side names it.
class lsp_line {
 public:
  constexpr lsp_line() = default;
  // The engine's line number. 0, which a diagnostic of the whole file
  // carries, stands for the first line.
  static constexpr lsp_line from_engine(size_t number) {
    return lsp_line(number == 0 ? 0 : number - 1);
  }
  static constexpr lsp_line from_editor(size_t index) { return lsp_line(index); }

  constexpr size_t engine() const { return index_ + 1; }
  constexpr size_t editor() const { return index_; }

  constexpr lsp_line next() const { return lsp_line(index_ + 1); }
  // The first line has none before it: it stays.
  constexpr lsp_line previous() const { return lsp_line(index_ == 0 ? 0 : index_ - 1); }

  friend constexpr auto operator<=>(lsp_line, lsp_line) = default;

 private:
  explicit constexpr lsp_line(size_t index) : index_(index) {}
  size_t index_ = 0;  // from 0
};

// A place as the engine gives it: a line, and a column of bytes from 1 (0:
// the line's start), as check_diag and check_note carry them.
struct lsp_engine_position {
  lsp_line line;
  size_t bytes = 0;  // before the place, in its line

  static constexpr lsp_engine_position of(uint32_t line, uint32_t column) {
    return {lsp_line::from_engine(line), column == 0 ? 0 : column - size_t{1}};
  }
};

// A place in a layout file as its reader gives it: a line from 1 and a
// column of characters from 1.
struct lsp_layout_position {
  lsp_line line;
  uint64_t characters = 0;  // before the place, in its line

  static constexpr lsp_layout_position of(uint32_t line, uint32_t column) {
    return {lsp_line::from_engine(line), column == 0 ? 0 : column - uint64_t{1}};
  }
};

// A place as the editor gives it: a line, and how many of the client's
// units of that line come before the place.
struct lsp_editor_position {
  lsp_line line;
  uint64_t units = 0;
};

// The client's units against bytes in a line's text, both ways. `line` is
// the line from its start (for units: without its line end, so that a count
// past the line stands for its end). A count of units that ends inside a
// character stands for the character's start; a count of bytes that ends
// inside one counts it whole, so that a range ending there covers it.
size_t lsp_bytes_of(std::string_view line, uint64_t units, lsp_encoding encoding);
uint64_t lsp_units_of(std::string_view line, size_t bytes, lsp_encoding encoding);
