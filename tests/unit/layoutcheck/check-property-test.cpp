// The checker against the controller's own passes, over thousands of scripts
// made by damaging valid ones: the passes accept a script exactly when the
// checker finds no error, the first error is the one the passes stop at, and
// the line-by-line walk on its own reaches that same first error.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "emulator/emu-out.h"
#include "emulator/fatal-stub.h"
#include "emulator/mem-stub.h"
#include "check/check.h"
#include "script/mem.h"
#include "script/script-read.h"
#include "script/script-table.h"
#include "script/script.h"

namespace {

constexpr int SCRIPTS = 4000;

std::string& captured() {
  static std::string text;
  return text;
}
void capture(const char* data, size_t n) { captured().append(data, n); }

// What the passes reported when they stopped, and where the reader's cursor stood.
fatal_record stop_record;
uint32_t stop_cursor = 0;

// What layoutrun prints for the two passes: its FATAL ERROR line, or "" when
// both accept the script.
std::string controller_report(const std::string& script) {
  emu_out_set_sink(&capture);
  captured().clear();
  mem_emu_load(reinterpret_cast<const uint8_t*>(script.data()), script.size());
  mem_init(0);
  try {
    script_intern_labels();
    script_verify();
  } catch (const emu_stop&) {
    stop_record = fatal_last();
    stop_cursor = mem_addr_get();
    emu_out_flush();
    std::string line = captured();
    emu_out_set_sink(nullptr);
    return line;
  }
  emu_out_set_sink(nullptr);
  return "";
}

// The checker's rendering of the controller's line, back to the bytes printed.
std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    if (c == 'n')
      out += '\n';
    else if (c == 'r')
      out += '\r';
    else if (c == 't')
      out += '\t';
    else if (c == '\\')
      out += '\\';
    else if (c == 'x') {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    }
  }
  return out + "\n";
}

const char* const base_scripts[] = {
    ":0:\n M 1;\n D 1 2;\n T 4 2;\n U;\n S 10;\n ? 1 5;\n J 0;\n:1:\n R 20 1 2 3;\n X 10 5;\n"
    " A 3 1;\n Z 25;\n $ 0 3 1;\n# note\n J 1;\n/\n",
    ":0:\r\n\tM 1;\r\n:2:\r\n $ 2 4 0;\r\n J 0;\r\n/\r\n",
    ":0:\r M 0;\r ? 0 10;\r J 0;\r/\r",
    ":0:\n J0;\n",
};

// Bytes that mean something to the reader, and some that mean nothing.
const char damage_bytes[] = " \t\v\n\r:;/#,.-+0123456789JMDTURXASZ?$jqx\xFF\xC3";

std::string damage(std::string s, std::mt19937& rng) {
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  for (int k = 1 + static_cast<int>(pick(3)); k > 0; --k) {
    size_t at = 4 + pick(s.size() - 3);  // line 1 stays ':0:'
    char b = damage_bytes[pick(sizeof damage_bytes - 1)];
    switch (pick(4)) {
      case 0:
        s.insert(s.begin() + static_cast<long>(std::min(at, s.size())), b);
        break;
      case 1:
        if (at < s.size()) s.erase(at, 1);
        break;
      case 2:
        if (at < s.size()) s[at] = b;
        break;
      default:  // cut the script short
        if (at < s.size()) s.resize(at);
        break;
    }
  }
  if (pick(40) == 0) s += std::string(8200, '#');  // past the script memory
  return s;
}

// The column of an error the reader finds at its cursor is where the cursor
// stood: just past the byte it read (a line's first byte, a statement
// letter, the byte where ';' was due), or on the byte it looked at (';' where
// a parameter is due, the byte after a label's number). The line the column
// counts from must then start right after a line end.
void expect_column_at_cursor(const std::string& script, const check_diag& d) {
  const fatal_record& r = stop_record;
  uint32_t consumed;
  if (r.code == FATAL_DIRECTIVE || r.code == FATAL_STATEMENT || !r.has_line) {
    consumed = 1;
  } else if (r.error == script_error::missing_parameters || r.error == script_error::label_syntax) {
    consumed = 0;
  } else {
    return;  // found after the line was read: the column is the parameter's
  }
  // A read at the end of memory does not move the cursor.
  if (stop_cursor >= MEM_SIZE_DEFAULT) return;
  ASSERT_GE(stop_cursor + 1, consumed + d.column);
  const uint32_t start = stop_cursor - consumed - (d.column - 1);
  if (start == 0 || start == MEM_SIZE_DEFAULT - 1) return;
  const char before = start - 1 < script.size() ? script[start - 1] : '\xFF';
  EXPECT_TRUE(before == '\n' || before == '\r') << "line " << d.line << " column " << d.column;
}

TEST(CheckProperty, FirstErrorIsTheControllersAndAcceptedScriptsHaveNone) {
  std::mt19937 rng(20261217);
  int rejected = 0;
  for (int i = 0; i < SCRIPTS; ++i) {
    const std::string script = damage(base_scripts[i % 4], rng);
    SCOPED_TRACE(::testing::PrintToString(script.substr(0, 300)));
    const auto* bytes = reinterpret_cast<const uint8_t*>(script.data());

    const std::string report = controller_report(script);
    const check_result result = check_script(bytes, script.size());
    const std::vector<check_diag> walk = check_walk_errors(bytes, script.size());
    if (report.empty()) {
      EXPECT_EQ(result.errors, 0u);
      EXPECT_TRUE(walk.empty());
      continue;
    }
    ++rejected;
    ASSERT_GE(result.errors, 1u);
    EXPECT_EQ(unescape(result.diags[0].controller), report);
    ASSERT_FALSE(walk.empty());
    EXPECT_EQ(unescape(walk[0].controller), report);
    expect_column_at_cursor(script, result.diags[0]);
    for (const check_diag& d : result.diags) {
      EXPECT_GE(d.line, 1u);
      EXPECT_GE(d.column, 1u);
      EXPECT_FALSE(d.message.empty());
    }
  }
  // The damage must reach both outcomes often enough to mean something.
  EXPECT_GT(rejected, SCRIPTS / 4);
  EXPECT_LT(rejected, SCRIPTS * 9 / 10);
}

// The statement table's parameter counts, which the checker and the server
// take a line's parts by, are what the reader reads: each statement with its
// own number of parameters, all 1, is read without error, and with one more
// is not closed by ';'.
TEST(CheckStatements, ParameterCountsMatchTheReader) {
  for (int letter = 0x20; letter < 0x80; ++letter) {
    const script_statement* shape = script_statement_of(letter);
    if (shape == nullptr) continue;
    SCOPED_TRACE(std::string(1, static_cast<char>(letter)));
    size_t count = std::string(shape->params).size();
    for (size_t given : {count, count + 1}) {
      std::string line = std::string(" ") + static_cast<char>(letter);
      for (size_t k = 0; k < given; ++k) line += " 1";
      line += ";\n";
      mem_emu_load(reinterpret_cast<const uint8_t*>(line.data()), line.size());
      mem_init(0);
      script_rewind();
      emu_out_set_sink([](const char*, size_t) {});
      bool stopped = false;
      try {
        script_read(SCRIPT_MODE_EXEC);
      } catch (const emu_stop&) {
        stopped = true;
      }
      emu_out_set_sink(nullptr);
      EXPECT_EQ(stopped, given != count);
      if (stopped) {
        EXPECT_EQ(fatal_last().code, FATAL_SYNTAX);
      }
    }
  }
}

}  // namespace
