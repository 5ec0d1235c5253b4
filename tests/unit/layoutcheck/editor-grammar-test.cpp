// The editors' highlighting (editors/vscode's grammar, editors/vim's syntax)
// against the engine: the statement letters and which of them jump, from the
// statement table, and the blanks the reader skips.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "script/mem.h"
#include "script/script-table.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The bytes a line of the editors' tests may hold: ASCII without NUL and the
// line ends (the editors read text, not bytes).
std::set<char> ascii_in_a_line() {
  std::set<char> all;
  for (int c = 1; c < 0x80; ++c) {
    if (!mem_is_line_end(static_cast<uint8_t>(c))) all.insert(static_cast<char>(c));
  }
  return all;
}

bool is_blank(char c) { return mem_is_space(static_cast<uint8_t>(c)); }
bool is_letter(char c) { return script_statement_of(c) != nullptr; }
bool is_jump(char c) { return is_letter(c) && script_statement_of(c)->does.flow.to_label; }

std::string shown(const std::string& line) {
  std::string s;
  for (char c : line) {
    if (c >= 0x20 && c < 0x7f) {
      s += c;
    } else {
      const char* hex = "0123456789abcdef";
      s += std::string("\\x") + hex[(c >> 4) & 0xF] + hex[c & 0xF];
    }
  }
  return "line \"" + s + "\"";
}

// The VS Code grammar's rules for each kind of line, as regular expressions
// (its patterns use nothing that ECMAScript reads otherwise than Oniguruma).
struct vscode_grammar {
  std::regex jump, statement, comment, invalid;
  vscode_grammar() {
    const nlohmann::json g = nlohmann::json::parse(
        read_file(std::string(EDITORS_DIR) + "/vscode/syntaxes/layout-script.tmLanguage.json"));
    const nlohmann::json& rules = g.at("repository");
    jump = std::regex(rules.at("jump").at("match").get<std::string>());
    statement = std::regex(rules.at("statement").at("match").get<std::string>());
    comment = std::regex(rules.at("comment").at("match").get<std::string>());
    invalid = std::regex(rules.at("invalid").at("match").get<std::string>());
  }
};

}  // namespace

// Every line of a first byte, a second byte and parameters: a keyword exactly
// where the engine reads a statement (blanks, then a letter of the table),
// marked a jump exactly where the table says it goes on at a label; invalid
// exactly where the engine reads no kind of line.
TEST(EditorGrammar, VsCodeLinesAsTheEngineReadsThem) {
  const vscode_grammar g;
  const std::set<char> bytes = ascii_in_a_line();
  for (char first : bytes) {
    for (char second : bytes) {
      const std::string line = std::string(1, first) + second + " 1 2;";
      SCOPED_TRACE(shown(line));
      const bool statement = is_blank(first) && is_letter(second);
      EXPECT_EQ(std::regex_match(line, g.jump), statement && is_jump(second));
      EXPECT_EQ(std::regex_match(line, g.statement), statement && !is_jump(second));
      const bool kind_of_line =
          is_blank(first) ? statement || second == '#' : first == ':' || first == '#' || first == '/';
      EXPECT_EQ(std::regex_match(line, g.invalid), !kind_of_line);
    }
    const std::string comment = std::string(1, first) + "# note";
    EXPECT_EQ(std::regex_match(comment, g.comment), is_blank(first) || first == '#') << shown(comment);
    // A line of blanks only is no statement.
    const std::string alone(2, first);
    EXPECT_EQ(std::regex_match(alone, g.invalid), is_blank(first) || (first != ':' && first != '#' && first != '/'))
        << shown(alone);
  }
}

namespace {

// The characters of a Vim collection's body ("[...]" without the brackets):
// plain characters, \t and \xNN.
std::set<char> vim_collection(const std::string& body) {
  std::set<char> chars;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\') {
      chars.insert(body[i]);
    } else if (body.compare(i, 2, "\\t") == 0) {
      chars.insert('\t');
      i += 1;
    } else if (body.compare(i, 2, "\\x") == 0 && i + 3 < body.size()) {
      chars.insert(static_cast<char>(std::stoi(body.substr(i + 2, 2), nullptr, 16)));
      i += 3;
    } else {
      ADD_FAILURE() << "an escape the test does not read in \"" << body << "\"";
    }
  }
  return chars;
}

// The value of `let s:NAME = '...'` in the Vim syntax file.
std::string vim_let(const std::string& text, const std::string& name) {
  std::smatch m;
  const std::regex let("\nlet s:" + name + " = '([^']*)'\n");
  if (!std::regex_search(text, m, let)) {
    ADD_FAILURE() << "no s:" << name << " in the Vim syntax";
    return "";
  }
  return m[1];
}

}  // namespace

// The Vim syntax names the blanks and the letters once and builds every
// pattern from them (tests/neovim-lsp.py shows the patterns at work).
TEST(EditorGrammar, VimBlanksAndLettersAreTheEngines) {
  const std::string vim = read_file(std::string(EDITORS_DIR) + "/vim/syntax/layoutscript.vim");
  std::set<char> blanks, letters;
  for (char c : ascii_in_a_line()) {
    if (is_blank(c)) blanks.insert(c);
  }
  for (const script_statement& s : script_statements) letters.insert(s.letter);
  EXPECT_EQ(vim_collection(vim_let(vim, "blanks")), blanks);
  EXPECT_EQ(vim_collection(vim_let(vim, "letters")), letters);
  // Vim's \s is space and tab only: no pattern (no line but a comment) uses it.
  std::istringstream lines(vim);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind('"', 0) != 0) {
      EXPECT_EQ(line.find("\\s"), std::string::npos) << line;
    }
  }
}
