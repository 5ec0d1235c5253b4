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

}  // namespace
