// Report files appear whole or not at all, and never replace a file.
#include "layoutcheck/out-file.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "report-fixture.h"

namespace {

// Names in the directory, sorted: a left-over temporary file shows here.
std::string listing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order, so the names are sorted to make the listing
  // comparable.
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += n + "\n";
  return out;
}

}  // namespace

using OutFile = ScratchDir;

// The marker "end" follows 300000 bytes, so a write that stops early loses it. Success is 0;
// failures in the tests below come back as errno values.
TEST_F(OutFile, WritesTheWholeContentAndLeavesNothingElse) {
  std::string content(300000, 'x');
  content += "end\n";
  ASSERT_EQ(out_file_write((dir() / "report.info").string(), content), 0);
  EXPECT_EQ(read_text(dir() / "report.info"), content);
  EXPECT_EQ(listing(dir()), "report.info\n");
}

TEST_F(OutFile, NeverReplacesAnExistingFile) {
  write("graph.dot", "the user's own file\n");
  EXPECT_EQ(out_file_write((dir() / "graph.dot").string(), "digraph {}\n"), EEXIST);
  EXPECT_EQ(read_text(dir() / "graph.dot"), "the user's own file\n");
  std::filesystem::create_directory(dir() / "sub");
  // A directory of that name counts as taken too, and the listing shows that the refused write
  // left no temporary file.
  EXPECT_EQ(out_file_write((dir() / "sub").string(), "digraph {}\n"), EEXIST);
  EXPECT_EQ(listing(dir()), "graph.dot\nsub\n");
}

// The parent directory is not created on demand, and an empty path gives the same ENOENT.
TEST_F(OutFile, MissingDirectoryCreatesNothing) {
  EXPECT_EQ(out_file_write((dir() / "no" / "report.info").string(), "x\n"), ENOENT);
  EXPECT_EQ(out_file_write("", "x\n"), ENOENT);
  EXPECT_EQ(listing(dir()), "");
}
