// Where a script file's lines start, as every companion asks the session:
// the reader's end-of-line step over the script memory, the file erased past
// its end and cut at the memory's end.
#include "session/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct starts_row {
  const char* name;
  std::string image;
  std::vector<uint32_t> starts;  // from element 0 (unused, 0)
};

constexpr uint32_t END = MEM_SIZE_DEFAULT;

}  // namespace

TEST(SessionLineStarts, EveryLineEndAndBothSidesOfTheMemoryEnd) {
  const std::vector<starts_row> rows = {
      // LF, CR LF and a lone CR each end a line; the last line runs through
      // the erased memory to its end.
      {"line ends", "a\nb\r\nc\rd", {0, 0, 2, 5, 7, END}},
      {"empty file", "", {0, 0, END}},
      {"a line end last", "a\n", {0, 0, 2, END}},
      // A CR one byte before the memory's end looks ahead at an erased byte.
      {"CR before the last byte", std::string(END - 2, 'x') + "\r", {0, 0, END - 1, END}},
      // A CR in the last byte looks ahead at nothing: the step makes no progress.
      {"CR in the last byte", std::string(END - 1, 'x') + "\r", {0, 0, END - 1}},
      // What lies past the memory is never read.
      {"a file longer than the memory", std::string(END, 'x') + "\nmore\n", {0, 0, END}},
      {"a file one line end longer", std::string(END - 1, 'x') + "\n\n", {0, 0, END}},
  };
  for (const starts_row& r : rows) EXPECT_EQ(session_line_starts(r.image), r.starts) << r.name;
}

// An editor's lines: the same step over a text of any length, each line end
// the text writes starting a line, the memory's end no limit.
TEST(SessionLineStarts, AnEditorsLinesOnBothSidesOfTheMemoryEnd) {
  struct text_row {
    const char* name;
    std::string text;
    std::vector<size_t> starts;  // from line 1
  };
  const std::vector<text_row> rows = {
      {"line ends", "a\nb\r\nc\rd", {0, 2, 5, 7}},
      {"empty text", "", {0}},
      {"a line end last", "a\n", {0, 2}},
      {"CR LF last", "a\r\n", {0, 3}},
      {"a CR last", "a\r", {0, 2}},
      // The engine's lines end here too: the CR looks ahead at an erased byte.
      {"CR before the memory's last byte", std::string(END - 2, 'x') + "\r", {0, END - 1}},
      // Where the engine reads the CR again, the editor's text goes on.
      {"CR in the memory's last byte", std::string(END - 1, 'x') + "\r", {0, END}},
      {"a text longer than the memory", std::string(END, 'x') + "\nmore\n", {0, END + 1, END + 6}},
      {"a text one line end longer", std::string(END - 1, 'x') + "\n\n", {0, END, END + 1}},
  };
  for (const text_row& r : rows) EXPECT_EQ(session_text_line_starts(r.text), r.starts) << r.name;
}
