// Script memory cursor: numbers, blanks, line ends and the end of memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run-fixture.h"
#include "script/mem.h"

namespace {

class Cursor : public RunFixture {};

TEST_F(Cursor, EndOfMemoryReadsZeroAndUnreadStillStepsBack) {
  std::string full(MEM_SIZE_DEFAULT, 'a');
  load(full);
  mem_addr_set(static_cast<uint16_t>(MEM_SIZE_DEFAULT - 1));
  EXPECT_EQ(mem_read(), 'a');
  EXPECT_TRUE(mem_is_end());
  EXPECT_EQ(mem_read(), 0);
  EXPECT_EQ(mem_addr_get(), MEM_SIZE_DEFAULT);
  mem_unread();
  EXPECT_EQ(mem_addr_get(), MEM_SIZE_DEFAULT - 1);
}

TEST_F(Cursor, UnreadStopsAtZero) {
  load("x");
  mem_unread();
  EXPECT_EQ(mem_addr_get(), 0u);
}

TEST_F(Cursor, ErasedMemoryAfterTheImage) {
  load("ab");
  mem_addr_set(2);
  EXPECT_EQ(mem_read(), 0xFF);
  EXPECT_FALSE(mem_is_space(0xFF));
}

TEST_F(Cursor, Numbers) {
  struct Case {
    const char* text;
    uint8_t value;
    char left_on;  // byte under the cursor afterwards
  };
  const Case cases[] = {
      {"007x", 7, 'x'}, {"300;", 44, ';'}, {"255 ", 255, ' '}, {"256;", 0, ';'}, {"x", 0, 'x'},
  };
  for (const Case& c : cases) {
    load(c.text);
    mem_addr_set(0);
    EXPECT_EQ(mem_read_number(), c.value) << c.text;
    EXPECT_EQ(mem_read(), c.left_on) << c.text;
  }
}

TEST_F(Cursor, BlanksStopAtALineEnd) {
  load(" \t\v\f\nx");
  mem_skip_space();
  EXPECT_EQ(mem_addr_get(), 4u);
  EXPECT_FALSE(mem_is_space('\r'));
}

TEST_F(Cursor, LineEnds) {
  for (const char* text : {"ab\r\nxy", "ab\rxy", "ab\nxy"}) {
    load(text);
    mem_addr_set(0);
    mem_skip_to_eol();
    EXPECT_EQ(mem_read(), 'x') << "line end of " << (text[2] == '\n' ? "LF" : text[3] == '\n' ? "CR LF" : "CR");
  }
}

TEST_F(Cursor, CarriageReturnInTheLastByteIsReadAgain) {
  std::string full(MEM_SIZE_DEFAULT - 1, 'a');
  full += '\r';
  load(full);
  mem_addr_set(static_cast<uint16_t>(MEM_SIZE_DEFAULT - 3));
  mem_skip_to_eol();
  EXPECT_EQ(mem_addr_get(), MEM_SIZE_DEFAULT - 1);
  EXPECT_EQ(mem_read(), '\r');
}

// The lines the reader's end-of-line steps find, in a memory that ends right
// after the text: every start after line 1's, up to the end or a step that
// makes no progress (a CR in the last byte is read again as a line of its own).
TEST(LineStarts, AsTheReaderStepsThem) {
  const struct {
    std::string text;
    std::vector<uint32_t> starts;  // of lines 2, 3, ...
  } cases[] = {
      {"", {}},
      {"a\nb\n", {2, 4}},
      {"a\r\nb", {3, 4}},
      {"a\rb", {2, 3}},
      {"\r\r\n\n", {1, 3, 4}},
      {"a\r", {1}},
      {"\n\r\n\r", {1, 3}},
      {"a\n\r", {2}},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> starts;
    uint32_t expected_line = 2;
    mem_line_starts([&](uint32_t a) { return static_cast<uint8_t>(c.text[a]); },
                    static_cast<uint32_t>(c.text.size()), [&](uint32_t line, uint32_t start) {
                      EXPECT_EQ(line, expected_line++);
                      starts.push_back(start);
                    });
    EXPECT_EQ(starts, c.starts) << testing::PrintToString(c.text);
  }
}

TEST_F(Cursor, SixteenBitAddressesReachTheTopOf64KiB) {
  std::string full(0x10000, 'a');
  full[0xFFFF] = 'z';
  load(full);
  mem_init(2);
  mem_addr_set(0xFFFF);
  EXPECT_FALSE(mem_is_end());
  EXPECT_EQ(mem_read(), 'z');
  EXPECT_TRUE(mem_is_end());
  mem_init(7);  // an unknown type keeps the size
  EXPECT_TRUE(mem_is_end());
  mem_init(0);
  mem_addr_set(0x2000);
  EXPECT_TRUE(mem_is_end());
}

}  // namespace
