// The language server's positions both ways across characters of each
// UTF-8 length: what the client counts (UTF-16 units or bytes) against the
// byte offsets the checker reports by.
#include <gtest/gtest.h>

#include <string>

#include "lsp/lsp-document.h"

namespace {

using json = nlohmann::json;

// Line 0 starts with a byte order mark (3 bytes, 1 UTF-16 unit); line 1 holds
// "€" (3 bytes, 1 unit) and "😀" (4 bytes, 2 units). Offsets: BOM 0-2, ':' 3,
// line 1 from 7, '€' 9-11, 'x' 12, ' ' 13, '😀' 14-17, 'y' 18.
const std::string text = "\xEF\xBB\xBF:0:\n# \xE2\x82\xACx \xF0\x9F\x98\x80y\n/\n";

TEST(LspPosition, CharacterBoundariesBothWays) {
  struct row {
    const char* what;
    lsp_encoding encoding;
    int line, character;
    size_t offset;
  };
  const row rows[] = {
      {"before the BOM", lsp_encoding::utf16, 0, 0, 0},
      {"after the BOM", lsp_encoding::utf16, 0, 1, 3},
      {"after the BOM's line", lsp_encoding::utf16, 0, 4, 6},
      {"before €", lsp_encoding::utf16, 1, 2, 9},
      {"after €", lsp_encoding::utf16, 1, 3, 12},
      {"after € x and a blank", lsp_encoding::utf16, 1, 5, 14},
      {"after 😀", lsp_encoding::utf16, 1, 7, 18},
      {"after the BOM, in bytes", lsp_encoding::utf8, 0, 3, 3},
      {"after €, in bytes", lsp_encoding::utf8, 1, 5, 12},
      {"after 😀, in bytes", lsp_encoding::utf8, 1, 11, 18},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const lsp_document doc(text, 1, r.encoding);
    size_t offset = 99;
    ASSERT_TRUE(doc.offset_of(json{{"line", r.line}, {"character", r.character}}, offset));
    EXPECT_EQ(offset, r.offset);
    EXPECT_EQ(doc.position(r.offset), (json{{"line", r.line}, {"character", r.character}}));
  }
}

// A position that falls inside a character stands for its start.
TEST(LspPosition, InsideACharacterIsItsStart) {
  const lsp_document utf16(text, 1, lsp_encoding::utf16);
  const lsp_document utf8(text, 1, lsp_encoding::utf8);
  size_t offset = 99;
  ASSERT_TRUE(utf16.offset_of(json{{"line", 1}, {"character", 6}}, offset));
  EXPECT_EQ(offset, 14u);  // the second unit of 😀
  ASSERT_TRUE(utf8.offset_of(json{{"line", 0}, {"character", 2}}, offset));
  EXPECT_EQ(offset, 0u);  // the BOM's third byte
  ASSERT_TRUE(utf8.offset_of(json{{"line", 1}, {"character", 4}}, offset));
  EXPECT_EQ(offset, 9u);  // the middle of €
}

// A byte order mark, '€' (3 bytes, 1 UTF-16 unit) and '😀' (4 bytes, 2 units)
// on lines ending in CR LF, and a last line without a line end. Offsets: BOM
// 0-2, ':0:' 3-5, CR LF 6-7; line 1 from 8: ' X ' 8-10, '€' 11-13, '😀'
// 14-17, ';' 18, CR LF 19-20; line 2 from 21: '# tail' 21-26, the end 27.
const std::string crlf = "\xEF\xBB\xBF:0:\r\n X \xE2\x82\xAC\xF0\x9F\x98\x80;\r\n# tail";

lsp_editor_position at(size_t line, uint64_t units) { return {lsp_line::from_editor(line), units}; }

// The editor's place of each offset in both units, and back.
TEST(LspPosition, EditorPlacesBothWaysInBothUnits) {
  const lsp_document utf16(crlf, 1, lsp_encoding::utf16);
  const lsp_document utf8(crlf, 1, lsp_encoding::utf8);
  struct row {
    const char* what;
    size_t offset, line;
    uint64_t units16, units8;
  };
  const row rows[] = {
      {"before the BOM", 0, 0, 0, 0},
      {"after the BOM", 3, 0, 1, 3},
      {"a line's end before its CR LF", 6, 0, 4, 6},
      {"before €", 11, 1, 3, 3},
      {"after €", 14, 1, 4, 6},
      {"after 😀", 18, 1, 6, 10},
      {"after CR LF", 21, 2, 0, 0},
      {"the end of a last line without a line end", 27, 2, 6, 6},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const auto& [doc, units] : {std::pair{&utf16, r.units16}, std::pair{&utf8, r.units8}}) {
      const lsp_editor_position p = doc->editor_at(r.offset);
      EXPECT_EQ(p.line.editor(), r.line);
      EXPECT_EQ(p.units, units);
      EXPECT_EQ(doc->offset(at(r.line, units)), r.offset);
    }
  }
}

// Places that are no character boundary, or beyond a line or the text.
TEST(LspPosition, EditorPlacesBetweenAndBeyond) {
  const lsp_document utf16(crlf, 1, lsp_encoding::utf16);
  const lsp_document utf8(crlf, 1, lsp_encoding::utf8);
  // An offset inside a character counts it whole: a range ending there covers it.
  struct inside {
    const char* what;
    size_t offset;
    uint64_t units16, units8;
  };
  const inside offsets[] = {
      {"inside the BOM", 1, 1, 3}, {"inside €", 12, 4, 6},      {"the last byte of €", 13, 4, 6},
      {"inside 😀", 15, 6, 10},     {"past the text", 99, 6, 6},
  };
  for (const inside& r : offsets) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(utf16.editor_at(r.offset).units, r.units16);
    EXPECT_EQ(utf8.editor_at(r.offset).units, r.units8);
  }
  // A place inside a character is its start; past a line, the line's end; past the text, its end.
  struct place {
    const char* what;
    const lsp_document& doc;
    lsp_editor_position at;
    size_t offset;
  };
  const place places[] = {
      {"the second unit of 😀", utf16, at(1, 5), 14},
      {"inside the BOM, in bytes", utf8, at(0, 1), 0},
      {"inside 😀, in bytes", utf8, at(1, 7), 14},
      {"past a line before CR LF", utf16, at(1, 99), 19},
      {"past a line before CR LF, in bytes", utf8, at(1, 99), 19},
      {"past the last line", utf16, at(2, 99), 27},
      {"a line past the text", utf16, at(3, 0), 27},
      {"far past the text", utf8, at(99, 5), 27},
  };
  for (const place& r : places) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.doc.offset(r.at), r.offset);
  }
}

// The engine's lines from 1 and its byte columns from 1, as diagnostics carry them.
TEST(LspPosition, EnginePlaces) {
  const lsp_document doc(crlf, 1, lsp_encoding::utf16);
  struct row {
    const char* what;
    uint32_t line, column;
    size_t offset;
  };
  const row rows[] = {
      {"line 0 (the whole file): the first line", 0, 0, 0},
      {"column 0: the line's start", 2, 0, 8},
      {"the first byte", 1, 1, 0},
      {"the ':' after the BOM's 3 bytes", 1, 4, 3},
      {"the second line", 2, 1, 8},
      {"€", 2, 4, 11},
      {"a byte inside 😀", 2, 8, 15},
      {"past a line: its end, before CR LF", 2, 99, 19},
      {"the end of the last line", 3, 7, 27},
      {"a line past the text: its end", 4, 1, 27},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(doc.offset(lsp_engine_position::of(r.line, r.column)), r.offset);
  }
  EXPECT_EQ(doc.line_of(21).engine(), 3u);
  EXPECT_EQ(doc.line_of(20).engine(), 2u);  // the LF of CR LF
}

}  // namespace
