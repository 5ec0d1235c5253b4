// Script checker: the controller's loading passes, continued line by line
// after each error, and warnings from the lines they read.
#include "check/check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "session/session.h"
#include "session/check-engine.h"
#include "session/script-parts.h"

namespace {

constexpr uint32_t MEMSIZE = MEM_SIZE_DEFAULT;  // layoutrun's script memory
constexpr uint8_t LABEL_LAST = SCRIPT_LABELS - 1;

const char* const warning_names[CHECK_WARNING_COUNT] = {
    "large-number", "turnout-id",  "text-after-statement", "beyond-memory", "missing-end",
    "encoding",     "unreachable", "duplicate-label",      "unused-label",  "missing-home",
    "never-ran",    "jump-never-taken", "jump-always-taken",
};

bool is_statement(int32_t state) { return script_statement_of_kind(state) != nullptr; }
// A statement that names a label to go on at.
bool is_jump(int32_t state) { return script_flow_of(state).to_label; }

// The statement letters, in the engine's table order: "J ? $ ...".
std::string statement_letters() {
  std::string text;
  for (const script_statement& st : script_statements) {
    if (!text.empty()) text += ' ';
    text += st.letter;
  }
  return text;
}

std::string quoted(int ch) {
  if (ch < 0) return "the end of the script memory";
  if (mem_is_line_end(static_cast<uint8_t>(ch))) return "the end of the line";
  char buf[40];
  if (ch >= 0x80) {
    std::snprintf(buf, sizeof buf, "the non-ASCII byte 0x%02X", ch);
    return buf;
  }
  if (ch < 0x20 || ch == 0x7F) {
    std::snprintf(buf, sizeof buf, "the control character 0x%02X", ch);
    return buf;
  }
  return std::string("'") + static_cast<char>(ch) + "'";
}

std::string plural(int n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The controller's report as layoutrun prints it (the engine's own line), with
// the character a report may end in shown so that it stays on one line.
std::string controller_text(const fatal_record& r) {
  const fatal_line line = fatal_format(r);
  std::string text(line.text, line.size);
  if (r.detail != fatal_detail::character || text.empty()) return text;
  const auto ch = static_cast<unsigned char>(text.back());
  text.pop_back();
  if (ch == '\n')
    text += "\\n";
  else if (ch == '\r')
    text += "\\r";
  else if (ch == '\t')
    text += "\\t";
  else if (ch == '\\')
    text += "\\\\";
  else if (ch < 0x20 || ch >= 0x7F) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", ch);
    text += buf;
  } else {
    text += static_cast<char>(ch);
  }
  return text;
}

// The line-start hint, in the reader's own order of kinds; the byte that
// begins each kind is the reader's.
std::string line_start_words() {
  struct kind_words {
    script_line_start kind;
    const char* name;
  };
  static const kind_words kinds[] = {{script_line_start::statement, "statement"},
                                     {script_line_start::label, "label"},
                                     {script_line_start::comment, "comment"},
                                     {script_line_start::end, "end of script"}};
  std::string text = "a line starts with ";
  const size_t n = std::size(kinds);
  for (size_t i = 0; i < n; ++i) {
    int byte = -1, bytes = 0;
    for (int b = 0; b < 256; ++b) {
      if (script_line_start_of(static_cast<uint8_t>(b)) != kinds[i].kind) continue;
      byte = b;
      ++bytes;
    }
    if (i > 0) text += i + 1 == n ? " or " : ", ";
    text += bytes == 1 ? std::string("'") + static_cast<char>(byte) + "'" : std::string("a blank");
    text += std::string(" (") + kinds[i].name + ")";
  }
  return text;
}

struct line_info {
  uint32_t line;
  uint32_t start;
  int32_t state;
  uint8_t label;  // param[0]: label number of a label line or a jump
  bool error;     // pass 2 reported an error on it
};

class checker {
 public:
  checker(const uint8_t* data, size_t n) : data_(data), n_(n), image_(MEMSIZE, EEPROM_ERASED) {
    const size_t loaded = std::min<size_t>(n, MEMSIZE);
    if (loaded != 0) std::memcpy(image_.data(), data, loaded);
    check_engine_load(image_.data(), loaded);
    line_starts();
    read_parts_.resize(starts_.size() + 1);
    have_parts_.assign(starts_.size() + 1, false);
  }

  void run(bool controller_passes) {
    pass1(controller_passes);
    size_t pass1_errors = errors_.size();
    bool have_controller = false;
    check_diag controller;
    if (controller_passes && pass1_errors == 0) {
      try {
        script_verify();
      } catch (const emu_stop&) {
        controller = capture(2, line_start(check_engine_record().line));
        have_controller = true;
      }
    }
    pass2();
    // The controller's passes decide which error comes first; the walk
    // repeats them, so this only guards against the two ever parting: the
    // same fault is the same code at the same place.
    auto same_fault = [](const check_diag& a, const check_diag& b) {
      return a.code == b.code && a.line == b.line && a.column == b.column;
    };
    if (have_controller && (errors_.size() == pass1_errors ||
                            !same_fault(errors_[pass1_errors], controller))) {
      errors_.insert(errors_.begin() + static_cast<long>(pass1_errors), controller);
    }
    more_range_faults();
  }

  std::vector<check_diag>& errors() { return errors_; }

  std::vector<check_diag> warnings() {
    std::vector<check_diag> w = std::move(warnings_);
    encoding(w);
    memory_end(w);
    labels(w);
    for (const line_info& li : lines_) lexical(w, li);
    rejected_lexical(w);
    std::stable_sort(w.begin(), w.end(), [](const check_diag& a, const check_diag& b) {
      return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    return w;
  }

 private:
  // Line L starts at starts_[L], as the reader's end-of-line steps leave the
  // cursor (the list stops where a step makes no progress).
  void line_starts() {
    starts_ = session_line_starts(std::string_view(reinterpret_cast<const char*>(data_), n_));
  }
  uint32_t line_start(uint32_t line) const {
    return line < starts_.size() ? starts_[line] : starts_.back();
  }
  // Cursor and line counter to the line after `line`; false at the end of memory.
  bool seek_after(uint32_t line) {
    if (line + 1 >= starts_.size() || starts_[line + 1] >= MEMSIZE) return false;
    script_seek(static_cast<uint16_t>(starts_[line + 1]), static_cast<uint16_t>(line + 1));
    check_engine_set_state(SCRIPT_NEXT);
    return true;
  }

  // Pass 1 as the controller runs it, then on at the next line after each error.
  void pass1(bool controller_passes) {
    bad_.assign(starts_.size() + 1, -1);
    range_fault_.assign(starts_.size() + 1, false);
    bool first = true;
    for (;;) {
      try {
        if (first) {
          first = false;
          if (controller_passes) {
            script_intern_labels();
            return;
          }
          check_engine_labels_clear();
          script_rewind();
          check_engine_set_state(SCRIPT_NEXT);
        }
        while (!script_eof() && check_engine_record().state != SCRIPT_END)
          script_read(SCRIPT_MODE_SYNTAX);
        return;
      } catch (const emu_stop&) {
        uint32_t line = check_engine_record().line;
        errors_.push_back(capture(1, line_start(line)));
        if (line < bad_.size()) {
          bad_[line] = check_engine_record().state;
          // A value out of range; not parameters missing, which pass 2 reads otherwise.
          range_fault_[line] = fatal_last().error == script_error::parameter_range;
        }
        if (!seek_after(line)) return;
      }
    }
  }

  // Pass 2, line by line: jumps to undefined labels and the reachable end,
  // which the engine's own reachability (script_reach) decides as pass 2 goes.
  // Lines pass 1 could not read are stepped over, counted as what they began.
  void pass2() {
    script_rewind();
    check_engine_set_state(SCRIPT_NEXT);
    script_reach reach;
    bool unsure = false;  // a line pass 1 could not read stands since the last label
    uint32_t fall_line = 0;
    complete_ = false;
    bool warned_unreachable = false;
    while (!script_eof() && check_engine_record().state != SCRIPT_END) {
      const uint32_t line = script_lineno();
      const uint32_t start = mem_addr_get();
      int32_t state;
      if (line < bad_.size() && bad_[line] >= 0) {
        state = bad_[line];
        if (state != SCRIPT_LABEL && !is_statement(state)) unsure = true;
        read_rejected(line, start, is_jump(state) && range_fault_[line]);
        if (!seek_after(line)) break;
      } else {
        bool error = false;
        try {
          script_read(SCRIPT_MODE_VERIFY);
        } catch (const emu_stop&) {
          errors_.push_back(capture(2, start));
          error = true;
        }
        keep_parts(line);
        state = check_engine_record().state;
        lines_.push_back({line, start, state, check_engine_record().param[0], error});
        if (error && !seek_after(line)) break;
      }
      if (state == SCRIPT_END) break;
      const bool reached = reach.reaches(state);
      if (reached) warned_unreachable = false;
      if (state == SCRIPT_LABEL) unsure = false;
      const bool rejected = line < bad_.size() && bad_[line] >= 0;
      if (is_statement(state) && !reached && !warned_unreachable && !rejected) {
        unreachable(line, start, reach.jump_line);
        warned_unreachable = true;
      }
      reach.after(state, static_cast<uint16_t>(line));
      if (state == SCRIPT_LABEL || is_statement(state)) fall_line = line;
    }
    ended_ = check_engine_record().state == SCRIPT_END;
    complete_ = ended_ || script_eof();
    reachable_at_end_ = reach.reachable;
    last_line_ = fall_line;
    // Past a line that began no known kind, whether a jump stood there is
    // unknown: the controller reports that line, and so does the checker.
    if (ended_ && !unsure) {
      try {
        script_verify_end(reach);
      } catch (const emu_stop&) {
        reachable_end(fall_line);
      }
    }
  }

  // The reader stops at a statement's first value out of range; the others
  // are faults of their own. For each line pass 1 rejected so, the rejected
  // value is replaced in a copy of the memory by one the reader takes (1,
  // else 0, written in as many digits) and the line read again in mode 1,
  // until it passes or fails elsewhere than at a range. The reader judges
  // every value; the engine is reloaded, so this runs after the passes.
  void more_range_faults() {
    for (uint32_t line = 1; line < range_fault_.size(); ++line) {
      if (!range_fault_[line]) continue;
      auto first = std::find_if(errors_.begin(), errors_.end(),
                                [&](const check_diag& d) { return d.pass == 1 && d.line == line; });
      if (first == errors_.end()) continue;
      const uint32_t start = line_start(line);
      const line_parts st = parts_on(line);
      std::vector<check_diag> more;
      std::vector<uint8_t> patched = image_;
      uint32_t column = first->column;
      for (int fault = 0; fault < st.count; ++fault) {
        int k = -1;
        for (int i = 0; i < st.count; ++i) {
          if (column_of(st.params[i].pos, start) == column && st.params[i].digits != 0) k = i;
        }
        if (k < 0) break;
        bool next = false;
        for (const char value : {'1', '0'}) {
          const line_number& p = st.params[k];
          std::fill_n(patched.begin() + p.pos, p.digits, '0');
          patched[p.pos + p.digits - 1] = static_cast<uint8_t>(value);
          check_engine_load(patched.data(), std::min<size_t>(n_, MEMSIZE));
          patched_ = true;
          script_seek(static_cast<uint16_t>(start), static_cast<uint16_t>(line));
          check_engine_set_state(SCRIPT_NEXT);
          try {
            script_read(SCRIPT_MODE_SYNTAX);
            break;  // no other fault
          } catch (const emu_stop&) {
            if (fatal_last().code != FATAL_RANGE) break;
            // Worded from the memory the reader read.
            check_diag d = capture(1, start, patched.data());
            if (d.column == column) continue;  // this value is refused too
            column = d.column;
            more.push_back(std::move(d));
            next = true;
            break;
          }
        }
        if (!next) break;
      }
      errors_.insert(first + 1, more.begin(), more.end());
    }
    // The warnings read lines through the engine again.
    if (patched_) check_engine_load(image_.data(), std::min<size_t>(n_, MEMSIZE));
  }

  // A line pass 1 rejected is read again as pass 2 reads it, for the places
  // of its parts. A jump rejected for a parameter out of range still names
  // its label (no "unused label" follows from the error), and a label it
  // names that is not defined is a fault of its own. The label is the jump's
  // first parameter, so pass 2 checks it before the parameter pass 1 rejected.
  void read_rejected(uint32_t line, uint32_t start, bool jump_fault) {
    bool error = false;
    try {
      script_read(SCRIPT_MODE_VERIFY);
    } catch (const emu_stop&) {
      error = true;
      if (jump_fault && fatal_last().code == FATAL_UNDEFINED) errors_.push_back(capture(2, start));
    }
    keep_parts(line);
    if (jump_fault)
      lines_.push_back({line, start, check_engine_record().state, check_engine_record().param[0], error});
    else
      script_seek(static_cast<uint16_t>(start), static_cast<uint16_t>(line));  // read for its places only
  }

  // The places of the line the engine read last, kept for its line.
  void keep_parts(uint32_t line) {
    if (line >= read_parts_.size()) return;
    read_parts_[line] = script_read_parts();
    have_parts_[line] = true;
  }

  // The parts of a line, as the engine's reader placed them; a line the
  // passes did not place is read now (the engine holds the script).
  line_parts parts_on(uint32_t line) {
    if (line < have_parts_.size() && !have_parts_[line]) {
      script_seek(static_cast<uint16_t>(line_start(line)), static_cast<uint16_t>(line));
      check_engine_set_state(SCRIPT_NEXT);
      try {
        script_read(SCRIPT_MODE_VERIFY);
      } catch (const emu_stop&) {
      }
      keep_parts(line);
    }
    if (line >= read_parts_.size()) return {};
    return line_parts_of(read_parts_[line], image_.data(), MEMSIZE);
  }

  // Whether the text from pos reads as a statement to the engine's reader
  // (a value out of range still does), with its letter's address.
  bool reads_as_statement(uint32_t pos, uint32_t& letter_pos) {
    if (pos >= MEMSIZE) return false;
    script_seek(static_cast<uint16_t>(pos), 1);
    check_engine_set_state(SCRIPT_NEXT);
    bool statement = false;
    try {
      script_read_statement(SCRIPT_MODE_SYNTAX);
      statement = is_statement(check_engine_record().state);
    } catch (const emu_stop&) {
      statement = fatal_last().error == script_error::parameter_range;
    }
    letter_pos = script_read_parts().letter;
    return statement;
  }

  // The engine's last report as a diagnostic, worded from the bytes the
  // reader read (the script's, or a copy that was read instead).
  check_diag capture(int pass, uint32_t start, const uint8_t* bytes = nullptr) {
    const fatal_record r = fatal_last();
    const fault_place at{r, line_parts_of(script_read_parts(), bytes != nullptr ? bytes : image_.data(), MEMSIZE), start};
    check_diag d;
    d.error = true;
    d.pass = pass;
    d.code = r.code;
    d.line = check_engine_record().line;
    d.controller = controller_text(r);
    describe(d, at);
    return d;
  }

  // The engine's report of a reachable end, with the line that falls through.
  void reachable_end(uint32_t fall_line) {
    check_diag d = capture(2, line_start(check_engine_record().line));
    if (fall_line == 0) {
      d.notes.push_back({1, 1, "a run starts at line 1 and reaches '/' without a jump"});
    } else {
      uint32_t start = line_start(fall_line);
      bool label = image_[start] == ':';
      uint32_t col = label ? 1 : column_of(parts_on(fall_line).letter_pos, start);
      d.notes.push_back({fall_line, col,
                         std::string(label ? "the label" : "the statement") + " on line " +
                             std::to_string(fall_line) + " falls through to '/'"});
    }
    errors_.push_back(std::move(d));
  }

  // A report with the parts of the line as the failing read placed them.
  struct fault_place {
    fatal_record r;
    line_parts st;
    uint32_t start;  // the line's first byte
  };

  // The checker's words for each fault the engine reports, found by the
  // fault: a message and a hint, or a function that words it from the line.
  using wording = void (checker::*)(check_diag&, const fault_place&);
  struct fault_words {
    script_error error;
    const char* message;
    const char* hint;
    wording words;
  };
  void describe(check_diag& d, const fault_place& at) {
    static constexpr fault_words fault_table[] = {
        {script_error::directive_unknown, nullptr, nullptr, &checker::bad_line_start},
        {script_error::directive_non_ascii, nullptr, nullptr, &checker::bad_line_start},
        {script_error::statement_unknown, nullptr, nullptr, &checker::bad_letter},
        {script_error::statement_non_ascii, nullptr, nullptr, &checker::bad_letter},
        {script_error::label_range, nullptr, nullptr, &checker::bad_label},
        {script_error::label_syntax, nullptr, nullptr, &checker::bad_label},
        {script_error::reachable_end,
         "the end of the script can be reached: no unconditional jump comes before '/'",
         "end the last block with a jump such as ' J 0;' before the '/' line", nullptr},
        {script_error::missing_parameters, nullptr, nullptr, &checker::missing_parameters},
        {script_error::not_closed, nullptr, nullptr, &checker::not_closed},
        {script_error::parameter_range, nullptr, nullptr, &checker::out_of_range},
        {script_error::label_undefined, "jump to label %s, which is not defined", nullptr,
       &checker::out_of_range},
    };
    d.column = 1;
    for (const fault_words& w : fault_table) {
      if (w.error != at.r.error) continue;
      if (w.message != nullptr) d.message = w.message;
      if (w.hint != nullptr) d.hint = w.hint;
      if (w.words != nullptr) (this->*w.words)(d, at);
      return;
    }
    d.message = "error in this line";  // not expected: the passes report no other fault
  }

  void bad_line_start(check_diag& d, const fault_place& at) {
    const uint32_t start = at.start;
    const int first = image_[start];
    // A line whose end-of-line step makes no progress: the CR in the last
    // byte, which the line before it ended with too.
    const bool reread =
        mem_line_end([this](uint32_t a) { return image_[a]; }, start, MEMSIZE) <= start;
    if (reread && start > 0 && line_start(d.line - 1) < start) {
      d.message =
          "the CR that ends the last line in the script memory is read again as a line of its "
          "own";
      d.hint = "end that line with LF alone, or make the script shorter";
    } else if (mem_is_line_end(static_cast<uint8_t>(first))) {
      d.message = "empty line";
      d.hint = "write '#' for a line with nothing on it";
    } else if (start >= n_) {
      d.message = "the script text ends without a '/' line: erased memory follows";
      d.hint = "end the script with a line '/'";
    } else {
      d.message = "a line cannot start with " + byte_at(start);
      d.hint = line_start_words();
    }
  }

  void bad_letter(check_diag& d, const fault_place& at) {
    const line_parts& st = at.st;
    d.column = column_of(st.letter_pos, at.start);
    if (st.letter < 0 || mem_is_line_end(static_cast<uint8_t>(st.letter))) {
      d.message = "a line of blanks only: no statement letter";
      d.hint = "delete the blanks, or write '#' for a line with nothing on it";
    } else if (st.letter >= 'a' && st.letter <= 'z' &&
               script_statement_of(st.letter - 'a' + 'A') != nullptr) {
      d.message = "unknown statement " + quoted(st.letter) + ": statement letters are upper case";
      d.hint = "write '" + std::string(1, static_cast<char>(st.letter - 'a' + 'A')) + "'";
    } else if (st.letter >= 0x80) {
      d.message = byte_at(st.letter_pos) + " stands where a statement letter is due";
      d.hint = "statements are " + statement_letters() + "; '#' after the blank makes a comment";
    } else {
      d.message = "unknown statement " + quoted(st.letter);
      d.hint = "statements are " + statement_letters() + "; '#' after the blank makes a comment";
    }
  }

  void bad_label(check_diag& d, const fault_place& at) {
    const line_number& p = at.st.params[0];
    const script_param_rule* label = script_param_rule_of('L');
    if (at.r.error == script_error::label_range) {
      d.column = 2;
      d.message = "label " + number_text(p) + " is out of range (" + std::to_string(label->low) +
                  ".." + std::to_string(label->high) + ")";
    } else {
      d.column = column_of(at.r.offset, at.start);
      d.message = "label definition not closed: expected ':' right after the number, found " +
                  byte_at(at.r.offset);
    }
    d.hint = "a label is written ':N:' with N from " + std::to_string(label->low) + " to " +
             std::to_string(label->high) + " and no blanks";
  }

  // How a statement is written, for the hints.
  static std::string usage_of(const script_statement& s) {
    return std::string("'") + s.letter + "' is written ' " + s.usage + ";'";
  }

  void missing_parameters(check_diag& d, const fault_place& at) {
    const script_statement& s = *script_statement_of(at.r.statement);
    d.column = column_of(at.r.offset, at.start);
    d.message = "missing parameters: '" + std::string(1, s.letter) + "' takes " +
                plural(static_cast<int>(std::strlen(s.params)), "parameter") + ", found ';' after " +
                std::to_string(at.r.param);
    d.hint = usage_of(s);
  }

  void not_closed(check_diag& d, const fault_place& at) {
    const line_parts& st = at.st;
    const script_statement& s = *script_statement_of(at.r.statement);
    const std::string usage = usage_of(s);
    d.column = column_of(at.r.offset, at.start);
    d.hint = usage + "; parameters are separated by blanks, and ';' ends the statement";
    for (int i = 0; i < st.count; ++i) {
      const line_number& p = st.params[i];
      if (p.digits != 0) continue;
      if (i > 0 && !p.blank_before) {
        d.message = "expected a blank between parameters " + std::to_string(i) + " and " +
                    std::to_string(i + 1) + ", found " + byte_at(at.r.offset);
      } else {
        d.message = "expected a number for parameter " + std::to_string(i + 1) + ", found " +
                    byte_at(at.r.offset);
        if (st.end_byte == '-' || st.end_byte == '+') d.hint = "numbers have no sign; " + usage;
      }
      return;
    }
    d.message = "expected ';' after " +
                plural(static_cast<int>(std::strlen(s.params)), "parameter") + ", found " +
                byte_at(at.r.offset);
    if (st.end_byte == '.') d.hint = "numbers are whole numbers; " + usage;
  }

  // A parameter's range rule broken (a label that is not defined breaks the
  // label's), worded by the rule: %s the value written, %l and %h the lowest
  // and highest value the reader takes, %t the layout's turnouts.
  void out_of_range(check_diag& d, const fault_place& at) {
    const script_fault fault{at.r.code, at.r.error, at.r.line, at.r.statement,
                             at.r.param,  at.r.offset, at.r.value};
    const script_param_rule* range = script_fault_rule(fault);
    const char* what = d.message.empty() && range != nullptr ? range->range_words : d.message.c_str();
    if (range == nullptr || what == nullptr || at.r.param >= at.st.count) {
      d.message = "error in this statement";
      return;
    }
    const std::string words = what;
    const line_number& p = at.st.params[at.r.param];
    d.column = column_of(p.pos, at.start);
    d.message.clear();
    for (const char* c = words.c_str(); *c != '\0'; ++c) {
      if (*c != '%' || c[1] == '\0') {
        d.message += *c;
        continue;
      }
      switch (*++c) {
        case 's': d.message += number_text(p); break;
        case 'l': d.message += std::to_string(range->low); break;
        case 'h': d.message += std::to_string(range->high); break;
        case 't': d.message += std::to_string(TURNOUT_COUNT); break;
        default: d.message += *c; break;
      }
    }
    if (at.r.error == script_error::label_undefined) {
      d.hint = "define it with a line ':" + std::to_string(p.value) + ":' before the '/' line";
    } else {
      d.hint = usage_of(*script_statement_of(at.r.statement));
    }
  }

  // The byte the reader meets at an address, in words.
  std::string byte_at(uint32_t address) const {
    if (address >= MEMSIZE) return quoted(-1);
    if (address >= n_) return "erased memory (0xFF) past the end of the file";
    return quoted(image_[address]);
  }

  // The value as the reader keeps it, with what was written when that differs.
  static std::string number_text(const line_number& p) {
    std::string text = std::to_string(p.value);
    if (p.written != p.value)
      text += " (written " + std::to_string(p.written) + (p.written >= 999999 ? "..." : "") + ")";
    return text;
  }

  check_diag warning(check_warning w, uint32_t line, uint32_t column, std::string message) {
    check_diag d;
    d.warning = w;
    d.line = line;
    d.column = column;
    d.message = std::move(message);
    return d;
  }

  void unreachable(uint32_t line, uint32_t start, uint32_t jump_line) {
    check_diag d = warning(check_warning::unreachable, line, column_of(parts_on(line).letter_pos, start),
                           "statement never runs: no label between it and the jump on line " +
                               std::to_string(jump_line));
    uint32_t jstart = line_start(jump_line);
    d.notes.push_back({jump_line, column_of(parts_on(jump_line).letter_pos, jstart),
                       "execution never goes on past this jump"});
    warnings_.push_back(std::move(d));
  }

  void encoding(std::vector<check_diag>& w) {
    if (n_ >= 3 && data_[0] == 0xEF && data_[1] == 0xBB && data_[2] == 0xBF) {
      w.push_back(warning(
          check_warning::encoding, 1, 1,
          "the file starts with a UTF-8 byte-order mark, which the controller reads as text"));
      w.back().hint = "save the script as plain ASCII text, without a byte-order mark";
      return;
    }
    bool bom16 = n_ >= 2 &&
                 ((data_[0] == 0xFF && data_[1] == 0xFE) || (data_[0] == 0xFE && data_[1] == 0xFF));
    // Without a byte-order mark: one byte of each pair is 0 in most pairs.
    size_t pairs = std::min<size_t>(n_ / 2, 32), halves = 0;
    for (size_t i = 0; i < pairs; ++i) halves += (data_[2 * i] == 0) != (data_[2 * i + 1] == 0);
    if (bom16 || (pairs >= 2 && halves * 4 >= pairs * 3)) {
      w.push_back(
          warning(check_warning::encoding, 1, 1,
                  "the file is UTF-16 text; the controller reads the script one byte at a time"));
      w.back().hint = "save the script as plain ASCII text";
    }
  }

  void memory_end(std::vector<check_diag>& w) {
    if (ended_) return;
    if (n_ > MEMSIZE) {
      // The line the memory ends in: the last one that starts inside it, or
      // one that starts right at its end after a line end.
      uint32_t line = static_cast<uint32_t>(starts_.size() - 1);
      const int last = image_[MEMSIZE - 1];
      if (line > 1 && starts_[line] == MEMSIZE && !mem_is_line_end(static_cast<uint8_t>(last))) --line;
      check_diag d =
          warning(check_warning::beyond_memory, line, column_of(MEMSIZE, starts_[line]),
                  "the " + std::to_string(MEMSIZE) +
                      "-byte script memory ends here: the text from here on is never read");
      d.hint =
          "shorten the script: a run that reaches the end of the memory stops with INTERNAL ERROR";
      w.push_back(std::move(d));
    } else if (complete_ && reachable_at_end_) {
      check_diag d =
          warning(check_warning::missing_end, last_line_ ? last_line_ : 1, 1,
                  "no '/' line: a run that gets past this line reads into the end of the "
                  "script memory and stops with INTERNAL ERROR");
      d.hint = "end the last block with a jump and the script with a line '/'";
      w.push_back(std::move(d));
    }
  }

  void labels(std::vector<check_diag>& w) {
    bool named[SCRIPT_LABELS] = {};
    uint32_t defined_at[SCRIPT_LABELS] = {};
    for (const line_info& li : lines_) {
      if (is_jump(li.state) && li.label <= LABEL_LAST) named[li.label] = true;
    }
    for (const line_info& li : lines_) {
      if (li.state != SCRIPT_LABEL || li.label > LABEL_LAST) continue;
      if (defined_at[li.label] != 0) {
        check_diag d = warning(check_warning::duplicate_label, li.line, 2,
                               "label " + std::to_string(li.label) +
                                   " is defined again: jumps to it come here, "
                                   "never to line " +
                                   std::to_string(defined_at[li.label]));
        d.notes.push_back({defined_at[li.label], 2, "the earlier definition"});
        w.push_back(std::move(d));
      }
      defined_at[li.label] = li.line;
    }
    for (int n = 1; n < SCRIPT_LABELS; ++n) {
      if (defined_at[n] != 0 && !named[n]) {
        w.push_back(warning(check_warning::unused_label, defined_at[n], 2,
                            "label " + std::to_string(n) + " is never the target of a jump"));
      }
    }
    // A line pass 1 rejected may be meant as label 0.
    const bool rejected_lines =
        std::any_of(bad_.begin(), bad_.end(), [](int32_t s) { return s >= 0; });
    if (defined_at[0] == 0 && !rejected_lines) {
      check_diag d = warning(check_warning::missing_home, 1, 1,
                             "no label 0: the script never passes its home position");
      d.hint = "mark the home position with a line ':0:'";
      w.push_back(std::move(d));
    }
  }

  void lexical(std::vector<check_diag>& w, const line_info& li) {
    if (li.state == SCRIPT_LABEL) {
      const line_number p = parts_on(li.line).params[0];
      if (p.written != p.value) large_number(w, li, p);
      return;
    }
    if (!is_statement(li.state)) return;
    const line_parts st = parts_on(li.line);
    if (st.shape == nullptr) return;
    for (int i = 0; i < st.count; ++i) {
      if (st.params[i].written != st.params[i].value) large_number(w, li, st.params[i]);
    }
    if (st.shape->kind == SCRIPT_TURNOUT && st.count > 0 && st.params[0].value > TURNOUT_COUNT) {
      w.push_back(warning(check_warning::turnout_id, li.line, column_of(st.params[0].pos, li.start),
                          "turnout " + std::to_string(st.params[0].value) +
                              " does not exist: the controller has turnouts 1 to " +
                              std::to_string(TURNOUT_COUNT)));
    }
    uint32_t letter_pos = 0;
    if (st.end_byte == ';' && reads_as_statement(st.end_pos + 1, letter_pos)) {
      check_diag d =
          warning(check_warning::text_after_statement, li.line, column_of(letter_pos, li.start),
                  "the text after ';' is ignored, but it reads as a statement");
      d.hint = "put each statement on a line of its own";
      w.push_back(std::move(d));
    }
  }

  // A line pass 1 rejected still gets the warnings about its text (a turnout
  // that does not exist, a large number, text after ';') where they concern
  // another part than the one in error: that part has its error already.
  void rejected_lexical(std::vector<check_diag>& w) {
    std::vector<bool> read(starts_.size() + 1, false);
    for (const line_info& li : lines_) {
      if (li.line < read.size()) read[li.line] = true;
    }
    for (uint32_t line = 1; line < bad_.size(); ++line) {
      if (bad_[line] < 0 || (line < read.size() && read[line])) continue;
      std::vector<check_diag> found;
      lexical(found, {line, line_start(line), bad_[line], 0, true});
      for (check_diag& d : found) {
        const bool at_error = std::any_of(errors_.begin(), errors_.end(), [&d](const check_diag& e) {
          return e.line == d.line && e.column == d.column;
        });
        if (!at_error) w.push_back(std::move(d));
      }
    }
  }

  void large_number(std::vector<check_diag>& w, const line_info& li, const line_number& p) {
    check_diag d = warning(check_warning::large_number, li.line, column_of(p.pos, li.start),
                           "the number " + std::to_string(p.written) +
                               (p.written >= 999999 ? "..." : "") + " is read as " +
                               std::to_string(p.value) + ": numbers are kept to 8 bits (0 to 255)");
    w.push_back(std::move(d));
  }

  const uint8_t* data_;
  size_t n_;
  std::vector<uint8_t> image_;
  std::vector<script_parts> read_parts_;  // by line: where the reader placed its parts
  std::vector<bool> have_parts_;
  bool patched_ = false;  // the engine was loaded with a patched copy
  std::vector<uint32_t> starts_;  // index = line number; [0] unused
  std::vector<int32_t> bad_;      // by line: what a line pass 1 rejected began, or -1
  std::vector<bool> range_fault_;  // by line: pass 1 rejected it for a parameter's value
  std::vector<line_info> lines_;  // the lines pass 2 read
  std::vector<check_diag> errors_;
  std::vector<check_diag> warnings_;
  bool ended_ = false;     // the passes stopped at a '/' line
  bool complete_ = false;  // pass 2 read on to '/' or the end of memory
  bool reachable_at_end_ = true;
  uint32_t last_line_ = 0;
};

}  // namespace

const char* check_warning_name(check_warning w) { return warning_names[static_cast<size_t>(w)]; }

bool check_warning_by_name(std::string_view name, check_warning& w) {
  for (size_t i = 0; i < CHECK_WARNING_COUNT; ++i) {
    if (name == warning_names[i]) {
      w = static_cast<check_warning>(i);
      return true;
    }
  }
  return false;
}

check_result check_script(const uint8_t* data, size_t n) {
  checker c(data, n);
  c.run(true);
  check_result result;
  result.file_bytes = n;
  result.memory_size = check_engine_memory_size();
  result.memory_used = static_cast<uint32_t>(std::min<size_t>(n, result.memory_size));
  std::vector<check_diag> w = c.warnings();
  result.diags = std::move(c.errors());
  result.errors = result.diags.size();
  result.warnings = w.size();
  result.diags.reserve(result.errors + result.warnings);
  std::move(w.begin(), w.end(), std::back_inserter(result.diags));
  return result;
}

std::vector<check_diag> check_walk_errors(const uint8_t* data, size_t n) {
  checker c(data, n);
  c.run(false);
  return std::move(c.errors());
}
