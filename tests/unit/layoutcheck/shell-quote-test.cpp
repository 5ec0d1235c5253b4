// Replay commands quote a script's path as the user's shell takes it: a
// POSIX shell's single quotes, cmd's double quotes (where '\' separates a
// path and needs none).
#include <gtest/gtest.h>

#include <string>

#include "report/shell-quote.h"

namespace {

TEST(ShellQuote, EachShellQuotesOnlyWhatItWouldSplitOrExpand) {
  struct row {
    std::string word, posix, cmd;
  };
  const row rows[] = {
      {"examples/loop.txt", "examples/loop.txt", "examples/loop.txt"},
      {"examples\\broken-never-home.txt", "'examples\\broken-never-home.txt'", "examples\\broken-never-home.txt"},
      {"my scripts/a.txt", "'my scripts/a.txt'", "\"my scripts/a.txt\""},
      {"C:\\My Layouts\\a.txt", "'C:\\My Layouts\\a.txt'", "\"C:\\My Layouts\\a.txt\""},
      {"it's.txt", "'it'\\''s.txt'", "it's.txt"},
      {"a&b.txt", "'a&b.txt'", "\"a&b.txt\""},
      {"up^1.txt", "up^1.txt", "\"up^1.txt\""},
      {"$HOME.txt", "'$HOME.txt'", "$HOME.txt"},
      {"", "''", "\"\""},
  };
  for (const row& r : rows) {
    EXPECT_EQ(shell_quote(r.word, platform_shell::posix), r.posix) << r.word;
    EXPECT_EQ(shell_quote(r.word, platform_shell::cmd), r.cmd) << r.word;
  }
}

}  // namespace
