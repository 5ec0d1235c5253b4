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
