// A command's word quoted as the user's shell takes it.
#include "report/shell-quote.h"

std::string shell_quote(const std::string& word, platform_shell shell) {
  if (shell == platform_shell::cmd) {
    // No file name holds '"'; '%' expands even inside quotes, and cmd has no
    // way to write it plainly on a command line typed in.
    if (!word.empty() && word.find_first_of(" \t&|<>^(),;=!") == std::string::npos) return word;
    return "\"" + word + "\"";
  }
  if (!word.empty() && word.find_first_of(" \t'\"\\$`!*?[]{}()<>|&;#~") == std::string::npos) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
