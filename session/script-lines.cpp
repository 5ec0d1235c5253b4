// The lines of a script as the controller's own reader sees them.
#include "session/script-lines.h"

#include <algorithm>

#include "session/session.h"

namespace {

// What the passes print while reading: only a fatal line, kept as the error.
void keep_output(void* context, const char* data, size_t n) {
  static_cast<std::string*>(context)->append(data, n);
}

// The text of a line from its address: up to the line end, a statement only
// up to its ';' and a label only up to its closing ':' (the reader ignores
// the rest). Bytes that a report could not show as they are become '?'.
std::string line_text(const std::string& image, uint16_t address, int32_t kind) {
  std::string text;
  int colons = 0;
  for (size_t i = address; i < image.size() && i < MEM_SIZE_DEFAULT; ++i) {
    unsigned char ch = static_cast<unsigned char>(image[i]);
    if (mem_is_line_end(ch)) break;
    text += (ch == '\t') ? ' ' : (ch < 0x20 || ch > 0x7E) ? '?' : static_cast<char>(ch);
    if (kind == SCRIPT_LABEL && ch == ':' && ++colons == 2) break;
    if (script_line_is_statement(kind) && ch == ';') break;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

}  // namespace

bool script_line_is_jump(int32_t kind) { return script_flow_of(kind).to_label; }

bool script_line_is_statement(int32_t kind) { return script_statement_of_kind(kind) != nullptr; }

bool script_lines_read(const std::string& image, script_lines& out, std::string& error) {
  out = script_lines{};
  std::string printed;
  const emu_out_mode mode = emu_out_current_mode();
  emu_out_to_callback(&keep_output, &printed);
  bool passed = true;
  try {
    emu_run_reset();
    emu_run_load_memory(reinterpret_cast<const uint8_t*>(image.data()), image.size());
    script_intern_labels();
    script_verify();
    for (uint8_t n = 0; n < SCRIPT_LABELS; ++n) {
      if (script_label_memaddr(n) != SCRIPT_LABEL_UNDEFINED)
        out.label_line[n] = script_label_lineno(n);
    }
    // The passes accepted the script, so this third reading meets no error.
    script_rewind();
    script_state_set(SCRIPT_NEXT);
    while (!script_eof() && script_st().state != SCRIPT_END) {
      script_line l;
      l.address = static_cast<uint16_t>(mem_addr_get());
      script_read(SCRIPT_MODE_VERIFY);
      const script_record& st = script_st();
      l.line = st.line;
      l.kind = st.state;
      std::copy(std::begin(st.param), std::end(st.param), l.param);
      l.text = line_text(image, l.address, l.kind);
      out.lines.push_back(std::move(l));
    }
    if (script_st().state == SCRIPT_END) {
      out.end_line = out.lines.back().line;
    } else {
      out.ends_at_memory_end = true;
      out.end_line = static_cast<uint16_t>(out.lines.empty() ? 1 : out.lines.back().line + 1);
    }
  } catch (const emu_stop&) {
    passed = false;
  }
  emu_out_flush();
  // This thread's output goes back where it went; a caller's own callback
  // cannot be told apart, so it gets standard output.
  if (mode == emu_out_mode::discard) {
    emu_out_discard();
  } else {
    emu_out_to_stdout();
  }
  if (!passed) {
    while (!printed.empty() && printed.back() == '\n') printed.pop_back();
    error = printed;
  }
  return passed;
}

int script_lines_find(const script_lines& lines, uint16_t line) {
  auto it = std::lower_bound(lines.lines.begin(), lines.lines.end(), line,
                             [](const script_line& l, uint16_t n) { return l.line < n; });
  if (it == lines.lines.end() || it->line != line) return -1;
  return static_cast<int>(it - lines.lines.begin());
}
