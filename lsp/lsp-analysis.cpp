// What the language server knows of one version of a document, and its
// answers to the editor's questions.
#include "lsp/lsp-analysis.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "lsp/lsp-statements.h"
#include "report/sweep-report.h"
#include "session/layout-parts.h"
#include "session/script-parts.h"
#include "session/session.h"

namespace {

using json = nlohmann::json;

// Protocol constants.
constexpr int SEVERITY_ERROR = 1, SEVERITY_WARNING = 2;
constexpr int SYMBOL_FUNCTION = 12;
// Symbol kinds and completion kinds are separate enumerations in the protocol, so the 12 here and
// the 12 of SYMBOL_FUNCTION mean different things.
constexpr int COMPLETION_VALUE = 12, COMPLETION_KEYWORD = 14, COMPLETION_REFERENCE = 18;
constexpr int INSERT_SNIPPET = 2;

// An empty line gives -1. The byte goes through unsigned char, so 0x80 and above stay positive and
// cannot be taken for that -1.
int first_byte(const lsp_document& doc, lsp_line line) {
  const size_t start = doc.line_start(line);
  return start < doc.line_end(line) ? static_cast<unsigned char>(doc.text()[start]) : -1;
}

// Both helpers want a byte value: the cast would turn first_byte's -1 into 255.
bool is_digit(int ch) { return mem_is_digit(static_cast<uint8_t>(ch)); }
bool is_blank(int ch) { return mem_is_space(static_cast<uint8_t>(ch)); }

// The end of line, as the document writes its first one.
std::string line_end_of(const lsp_document& doc) {
  const std::string& t = doc.text();
  const size_t i = t.find_first_of("\r\n");
  // A text without any line end gets "\n" as well; a '\r' counts as "\r\n" only when '\n' follows
  // it directly.
  if (i == std::string::npos || t[i] == '\n') return "\n";
  return i + 1 < t.size() && t[i + 1] == '\n' ? "\r\n" : "\r";
}

// How many seeds the sweep ran, as a count in words.
std::string seeds_text(const sweep_result& r) {
  // Both ends are included, so seeds 1 to 10 make 10. An upside-down range gives 0 instead of a
  // wrapped subtraction.
  return std::to_string(r.seed_to >= r.seed_from ? r.seed_to - r.seed_from + 1 : 0);
}

json location(const std::string& uri, const lsp_document& doc, size_t from, size_t to) {
  return {{"uri", uri}, {"range", doc.range(from, to)}};
}

// The statement on a line, when the line is one, as the engine's reader
// places its parts.
bool statement_on(const lsp_document& doc, text_reader& reader, lsp_line line, line_parts& st) {
  const int first = first_byte(doc, line);
  // The first byte rules out labels, empty lines and the like before the reader is asked.
  if (first < 0 || script_line_start_of(static_cast<uint8_t>(first)) != script_line_start::statement)
    return false;
  st = reader.line_at(doc.line_start(line), doc.line_end(line));
  // st is filled in even when this fails, so callers may use it only after a true result. An
  // unknown letter has no shape, and a letter found at or past the line's end does not belong to
  // this line.
  return st.shape != nullptr && st.letter_pos < doc.line_end(line);
}

// From the statement's letter to its ';' (or the line's end).
void statement_span(const lsp_document& doc, lsp_line line, const line_parts& st, size_t& from,
                    size_t& to) {
  from = st.letter_pos;
  to = st.end_byte == ';' ? st.end_pos + 1 : doc.line_end(line);
  // The reader's end position may lie beyond the line, so the span is clamped to it and never ends
  // before the letter. With the letter at 1 and ';' at 6 the span is 1 to 7.
  to = std::min(std::max(to, from), doc.line_end(line));
}

// The end is included, so a cursor just behind the last digit still finds the label: a number from
// 4 to 6 answers for offsets 4, 5 and 6. The pointer leads into a.labels and lasts only as long as
// that vector is unchanged.
const lsp_label_use* label_at(const lsp_analysis& a, size_t offset) {
  for (const lsp_label_use& u : a.labels) {
    if (offset >= u.from && offset <= u.to) return &u;
  }
  return nullptr;
}

// Turns one finding into the protocol's form. The sweep and layout callers overwrite "code"
// afterwards, since their findings are named by d.finding and not by an error number or warning
// name.
json diagnostic(const lsp_document& doc, text_reader& reader, const std::string& uri,
                const check_diag& d) {
  size_t from = 0, to = 0;
  lsp_diag_span(doc, reader, lsp_engine_position::of(d.line, d.column), from, to);
  json diag = {{"range", doc.range(from, to)},
               {"severity", d.error ? SEVERITY_ERROR : SEVERITY_WARNING},
               {"source", "layoutcheck"}};
  std::string message = d.message;
  if (d.error) {
    diag["code"] = "error-" + std::to_string(d.code);
    if (!d.controller.empty()) message += "\n" + d.controller;
  } else {
    diag["code"] = check_warning_name(d.warning);
  }
  diag["message"] = message;
  json related = json::array();
  // A hint has no place of its own, so it is attached to the finding's range; notes carry their
  // own line and column.
  if (!d.hint.empty())
    related.push_back({{"location", location(uri, doc, from, to)}, {"message", "hint: " + d.hint}});
  for (const check_note& n : d.notes) {
    size_t nf = 0, nt = 0;
    lsp_diag_span(doc, reader, lsp_engine_position::of(n.line, n.column), nf, nt);
    related.push_back({{"location", location(uri, doc, nf, nt)}, {"message", n.message}});
  }
  if (!related.empty()) diag["relatedInformation"] = std::move(related);
  return diag;
}

// The whole line, or its statement.
void line_span(const lsp_document& doc, text_reader& reader, lsp_line line, size_t& from,
               size_t& to) {
  line_parts st;
  if (statement_on(doc, reader, line, st)) {
    statement_span(doc, line, st, from, to);
  } else {
    from = doc.line_start(line);
    to = doc.line_end(line);
  }
}

// The sweep's findings as the report gives them (one of the whole file on
// its first line); one that covers several lines (a loop that never comes
// home, a block no seed runs) is marked from its first line to its last.
json sweep_diagnostics(const std::string& uri, const std::string& path, const lsp_document& doc,
                       text_reader& reader, const std::string& image, const sweep_result& r,
                       const report_layout* layout) {
  json out = json::array();
  // The step limit handed over is the default of sweep_options, not one taken from r.
  for (const check_diag& d : sweep_report_diagnostics(path, image, r, sweep_options{}.max_steps, layout)) {
    json diag = diagnostic(doc, reader, uri, d);
    if (d.finding != nullptr) diag["code"] = d.finding;
    const lsp_line first = lsp_line::from_engine(d.line);
    const lsp_line last = lsp_line::from_engine(d.end_line);
    // Only a finding that ends on a later line gets the wider range; the others keep the span that
    // diagnostic worked out from the column.
    if (last > first) {
      size_t from = 0, to = 0, last_from = 0, last_to = 0;
      line_span(doc, reader, first, from, to);
      line_span(doc, reader, last, last_from, last_to);
      diag["range"] = doc.range(from, std::max(to, last_to));
    }
    out.push_back(std::move(diag));
  }
  return out;
}

// Shows both readings when they differ: 300 kept as 44 gives "300, read as 44: ...". From 999999
// up the written number is followed by "...".
std::string number_words(const line_number& p) {
  std::string text = std::to_string(p.written) + (p.written >= 999999 ? "..." : "");
  if (p.written != p.value)
    text += ", read as " + std::to_string(p.value) + ": numbers are kept to 8 bits (0 to 255)";
  return text;
}

std::string label_words(const lsp_analysis& a, uint8_t label) {
  const script_param_rule* range = script_param_rule_of('L');
  // Tested before label_line is indexed further down, so a number outside the rule for 'L' returns
  // here. That rule has to exist, as the pointer is used without a test.
  if (label < range->low || label > range->high)
    return "label " + std::to_string(label) + " is out of range (" + std::to_string(range->low) + ".." +
           std::to_string(range->high) + ")";
  std::string text = "label " + std::to_string(label) + (label == 0 ? " (the home position)" : "");
  if (!a.label_line[label]) return text + " is not defined";
  return text + ", defined on line " + std::to_string(a.label_line[label]->engine());
}

// The sweep's tables are indexed by the engine's line numbers.
std::string runs_words(const sweep_result* sweep, lsp_line line) {
  // An empty text means there is nothing to say, either because no sweep has been made or because
  // the line lies beyond its table; lsp_hover then leaves the paragraph out.
  if (sweep == nullptr || line.engine() >= sweep->line_seeds.size()) return "";
  std::string text = "runs in " + std::to_string(sweep->line_seeds[line.engine()]) + " of " +
                     seeds_text(*sweep) + " seeds";
  // Only '?' and '$' lines have an entry, so other lines end after the seed count. A jump line
  // reads like "runs in 8 of 10 seeds, jumps in 3, goes on in 5".
  for (const sweep_jump& j : sweep->jumps) {
    if (j.line == line.engine())
      text +=
          ", jumps in " + std::to_string(j.taken) + ", goes on in " + std::to_string(j.not_taken);
  }
  return text;
}

// The number of the parameter being written at offset on a statement line
// (0 the first), or -1 before the letter.
int param_index_at(const lsp_document& doc, lsp_line line, size_t offset, int& letter) {
  const std::string& t = doc.text();
  size_t i = doc.line_start(line);
  // -2 means that neither a letter nor a parameter can be written here: the offset is at the
  // line's start, the line does not begin with a blank, or, further down, something like ';' has
  // been passed. The offset is compared first so that t[i] is not read at the end of the text.
  if (i >= offset || !is_blank(static_cast<unsigned char>(t[i]))) return -2;
  while (i < offset && is_blank(static_cast<unsigned char>(t[i]))) ++i;
  if (i == offset) return -1;
  // letter is set only once the offset lies behind it, so callers may use it only with a result of
  // 0 or more.
  letter = static_cast<unsigned char>(t[i++]);
  int index = 0;
  bool in_number = false;
  for (; i < offset; ++i) {
    const int ch = static_cast<unsigned char>(t[i]);
    if (is_digit(ch)) {
      in_number = true;
    } else if (is_blank(ch)) {
      // A number counts as finished at the first blank after it, and further blanks add nothing.
      // In " J 12" the offset behind the 2 is still parameter 0; one blank later it is parameter
      // 1.
      if (in_number) ++index;
      in_number = false;
    } else {
      return -2;
    }
  }
  return index;
}

}  // namespace

// Picks what to underline by what stands at the place, and the order of the tests decides: nothing
// at the line's end, a whole run of digits, the whole line, the whole statement when the place is
// its letter, else a single byte.
void lsp_diag_span(const lsp_document& doc, text_reader& reader, lsp_engine_position at,
                   size_t& from, size_t& to) {
  const size_t start = doc.line_start(at.line), end = doc.line_end(at.line);
  from = doc.offset(at);
  to = from;
  const std::string& t = doc.text();
  if (from == end) return;
  // Tested before the line's start, so a digit in the first column marks its number and not the
  // whole line.
  if (is_digit(static_cast<unsigned char>(t[from]))) {
    while (to < end && is_digit(static_cast<unsigned char>(t[to]))) ++to;
    return;
  }
  if (from == start) {  // a place at the start: the whole line
    to = end;
    return;
  }
  line_parts st;
  if (statement_on(doc, reader, at.line, st) && st.letter_pos == from) {
    // The start is known already, as it equals the letter's position; only the end is wanted.
    size_t f = 0;
    statement_span(doc, at.line, st, f, to);
    return;
  }
  to = from + 1;
}

const layout_parts& lsp_analysis::parts() const {
  // Static, so the reference returned stays valid when there is no usable layout. Otherwise it
  // points into the shared layout and is good for as long as that is held.
  static const layout_parts none;
  return layout && layout->file.ok() ? layout->parts : none;
}

lsp_analysis lsp_analyze(const lsp_document& doc, std::shared_ptr<const lsp_layout> layout) {
  lsp_analysis a;
  const std::string& text = doc.text();
  // Has to come first: the layout check takes its result, and the label table read below is the
  // one this call leaves behind.
  a.check = check_script(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (layout) {
    a.layout_diags = lsp_layout_script_diags(*layout, text, a.check);
    // d.error adds 0 or 1, so this counts the errors and passes over the warnings.
    for (const check_diag& d : a.layout_diags) a.layout_errors += d.error;
    // The parameter is empty from here on; the code below must go through a.layout.
    a.layout = std::move(layout);
  }
  // The check ran the engine's first pass on this thread: its label table
  // says which definition of each label counts.
  for (int n = 0; n < SCRIPT_LABELS; ++n) {
    const uint8_t label = static_cast<uint8_t>(n);
    if (script_label_memaddr(label) != SCRIPT_LABEL_UNDEFINED)
      a.label_line[n] = lsp_line::from_engine(script_label_lineno(label));
  }
  // Read by the engine, so after the label table is taken and before any
  // reader of the text.
  if (a.layout && a.layout->file.ok() && a.check.errors == 0)
    a.report = std::make_shared<const report_layout>(
        report_layout_read(a.layout->path, a.layout->file.desc, text));
  text_reader reader(text);
  for (lsp_line line; line <= doc.last_line(); line = line.next()) {
    const int first = first_byte(doc, line);
    if (first == ':') {
      const line_number p = reader.line_at(doc.line_start(line), doc.line_end(line)).params[0];
      // Every numbered definition is recorded, also a repeated one that label_line does not point
      // to. For ":12:" at offset 0 the span is 1 to 3, the digits without the colons.
      if (p.digits != 0) a.labels.push_back({p.value, line, p.pos, p.pos + p.digits, true});
      continue;
    }
    line_parts st;
    if (!statement_on(doc, reader, line, st)) continue;
    for (int i = 0; i < st.count; ++i) {
      const line_number& p = st.params[i];
      // A number that reaches beyond this line is left out, since its span would mark text of
      // another line. As lines and parameters are walked in order, a.labels ends up in document
      // order, which lsp_symbols relies on.
      if (st.shape->params[i] == 'L' && p.digits != 0 && p.pos + p.digits <= doc.line_end(line))
        a.labels.push_back({p.value, line, p.pos, p.pos + p.digits, false});
    }
  }
  return a;
}

// Findings come in the order check, layout, sweep. Without a sweep only the first two are given,
// so the editor can be answered before one has finished.
json lsp_diagnostics(const std::string& uri, const std::string& path, const lsp_document& doc,
                     const lsp_analysis& a, const sweep_result* sweep) {
  json out = json::array();
  text_reader reader(doc.text());
  for (const check_diag& d : a.check.diags) out.push_back(diagnostic(doc, reader, uri, d));
  for (const check_diag& d : a.layout_diags) {
    json diag = diagnostic(doc, reader, uri, d);
    diag["code"] = d.finding;
    out.push_back(std::move(diag));
  }
  if (sweep != nullptr) {
    for (json& d : sweep_diagnostics(uri, path, doc, reader, doc.text(), *sweep, a.report.get()))
      out.push_back(std::move(d));
  }
  return out;
}

json lsp_hover(const lsp_document& doc, const lsp_analysis& a, const sweep_result* sweep,
               size_t offset) {
  const lsp_line line = doc.line_of(offset);
  std::vector<std::string> parts;
  size_t from = offset, to = offset;
  // Only a definition is answered from here. A label named in a jump falls through to the
  // statement part, which describes the whole statement and then the number under the cursor.
  const lsp_label_use* use = label_at(a, offset);
  if (use != nullptr && use->definition) {
    std::string text = label_words(a, use->label);
    size_t jumps = 0;
    for (const lsp_label_use& u : a.labels) jumps += !u.definition && u.label == use->label;
    text += "; " + std::to_string(jumps) + (jumps == 1 ? " jump names it" : " jumps name it");
    const std::optional<lsp_line> counts = a.label_line[use->label];
    if (counts && *counts != line)
      text += "\n\nthis definition does not count: the one on line " +
              std::to_string(counts->engine()) + " does";
    parts.push_back(text);
    if (std::string runs = runs_words(sweep, line); !runs.empty()) parts.push_back(runs);
    from = use->from;
    to = use->to;
  }
  text_reader reader(doc.text());
  line_parts st;
  // parts is still empty unless a definition has answered already, so the two kinds of answer do
  // not mix.
  if (parts.empty() && statement_on(doc, reader, line, st)) {
    lsp_statement s;
    lsp_statement_find(st.letter, s);
    std::string head = "**" + std::string(1, s.letter) + "**: " + s.summary;
    std::string params;
    layout_part_kind kind = layout_part_kind::sensor;
    // Bounded by both lists, as the reader's count and the names in the statement table come from
    // different places. Parameters without digits were not written and are skipped.
    for (int i = 0; i < st.count && i < static_cast<int>(s.params.size()); ++i) {
      if (st.params[i].digits == 0) continue;
      const int value = st.params[i].value;
      params += (params.empty() ? "" : ", ") + s.params[i] + " " +
                (layout_part_of_param(st.shape->params[i], kind) ? a.parts().label(kind, value)
                                                                 : std::to_string(value));
    }
    parts.push_back(head);
    if (!params.empty()) parts.push_back(params);
    for (int i = 0; i < st.count; ++i) {
      const line_number& p = st.params[i];
      // Keeps only the number that the cursor touches, its end included. It can add up to three
      // paragraphs: a value cut to 8 bits, where a label is defined, and what the layout says of
      // the part.
      if (p.digits == 0 || offset < p.pos || offset > p.pos + p.digits) continue;
      if (p.written != p.value) parts.push_back("the number " + number_words(p));
      if (st.shape->params[i] == 'L') parts.push_back(label_words(a, p.value));
      if (a.layout && a.layout->file.ok() && layout_part_of_param(st.shape->params[i], kind))
        parts.push_back(lsp_layout_part_words(a.layout->file.desc, kind, p.value));
    }
    if (std::string runs = runs_words(sweep, line); !runs.empty()) parts.push_back(runs);
    statement_span(doc, line, st, from, to);
  }
  if (parts.empty()) return nullptr;
  std::string value;
  // A blank line between the pieces makes each a paragraph of its own in markdown.
  for (const std::string& p : parts) value += (value.empty() ? "" : "\n\n") + p;
  return {{"contents", {{"kind", "markdown"}, {"value", value}}}, {"range", doc.range(from, to)}};
}

json lsp_definition(const std::string& uri, const lsp_document& doc, const lsp_analysis& a,
                    size_t offset) {
  const lsp_label_use* use = label_at(a, offset);
  // The bound is tested before label_line is indexed. A label that is out of bounds or not defined
  // gives null, the protocol's answer for no result.
  if (use == nullptr || use->label >= SCRIPT_LABELS || !a.label_line[use->label]) return nullptr;
  const lsp_line line = *a.label_line[use->label];
  // label_line knows only the line, so the recorded definition on it supplies the exact span of
  // the number; the whole line is the fallback.
  for (const lsp_label_use& u : a.labels) {
    if (u.definition && u.line == line) return location(uri, doc, u.from, u.to);
  }
  return location(uri, doc, doc.line_start(line), doc.line_end(line));
}

json lsp_references(const std::string& uri, const lsp_document& doc, const lsp_analysis& a,
                    size_t offset, bool include_declaration) {
  const lsp_label_use* use = label_at(a, offset);
  if (use == nullptr) return nullptr;
  json out = json::array();
  // Left empty for a label outside the table. An empty value differs from every line, so the test
  // below then drops all definitions of that label and lists only its jumps.
  const std::optional<lsp_line> defined =
      use->label < SCRIPT_LABELS ? a.label_line[use->label] : std::nullopt;
  for (const lsp_label_use& u : a.labels) {
    if (u.label != use->label) continue;
    // A repeated definition that does not count is left out even when the declaration is asked
    // for.
    if (u.definition && (!include_declaration || u.line != defined)) continue;
    out.push_back(location(uri, doc, u.from, u.to));
  }
  return out;
}

json lsp_symbols(const lsp_document& doc, const lsp_analysis& a) {
  json out = json::array();
  std::vector<const lsp_label_use*> defs;
  for (const lsp_label_use& u : a.labels) {
    // A repeated definition is no symbol, so its lines stay in the block of the label above it.
    // The pointers kept here need a.labels to stay as it is until the end.
    if (u.definition && u.label < SCRIPT_LABELS && a.label_line[u.label] == u.line)
      defs.push_back(&u);
  }
  lsp_line end_line = doc.last_line();
  if (doc.line_start(end_line) == doc.text().size())
    end_line = end_line.previous();  // after the last line end
  for (size_t i = 0; i < defs.size(); ++i) {
    const lsp_label_use& u = *defs[i];
    // A label's block runs to the line before the next label.
    const lsp_line last = i + 1 < defs.size() ? defs[i + 1]->line.previous() : end_line;
    out.push_back(
        {{"name", ":" + std::to_string(u.label) + ":"},
         {"detail", u.label == 0 ? "home position" : "label"},
         {"kind", SYMBOL_FUNCTION},
         {"range", doc.range(doc.line_start(u.line), doc.line_end(std::max(last, u.line)))},
         {"selectionRange", doc.range(u.from, u.to)}});
  }
  return out;
}

json lsp_completion(const lsp_document& doc, const lsp_analysis& a, size_t offset) {
  json items = json::array();
  const lsp_line line = doc.line_of(offset);
  const bool empty_line = doc.line_start(line) == doc.line_end(line);
  int letter = -1;
  // An empty line is handled apart because param_index_at would answer -2 for it, and no
  // statements would be offered. From here -1 asks for a letter, 0 and up for a parameter, and -2
  // leads to an empty list.
  const int index = empty_line ? -1 : param_index_at(doc, line, offset, letter);
  if (index == -1) {
    // A statement begins with a blank, so on an empty line the snippet brings its own; behind a
    // blank already typed it must not add another.
    const std::string lead = empty_line || offset == doc.line_start(line) ? " " : "";
    for (const lsp_statement& s : lsp_statement_all()) {
      std::string snippet = lead + s.letter;
      std::string detail = std::string(1, s.letter);
      for (size_t i = 0; i < s.params.size(); ++i) {
        // Placeholders are named by the way the statement is written.
        std::string name = s.params[i];
        for (char& c : name) {
          // These three characters have a meaning inside a snippet placeholder and would end it
          // early or change it, so they become blanks.
          if (c == '}' || c == '$' || c == '\\') c = ' ';
        }
        // Tab stops are numbered from 1, because 0 is the snippet's final cursor position. A
        // letter J with one parameter named n becomes "J ${1:n};".
        snippet += " ${" + std::to_string(i + 1) + ":" + name + "}";
      }
      snippet += ";";
      items.push_back({{"label", std::string(1, s.letter)},
                       {"kind", COMPLETION_KEYWORD},
                       {"detail", s.usage},
                       {"documentation", s.summary},
                       {"insertText", snippet},
                       {"insertTextFormat", INSERT_SNIPPET}});
    }
    return items;
  }
  const script_statement* shape = index >= 0 ? script_statement_of(letter) : nullptr;
  // Also reached behind the last parameter, where nothing more can be written; the index must be
  // tested before params is read with it.
  if (shape == nullptr || index >= static_cast<int>(std::strlen(shape->params))) return items;
  layout_part_kind kind = layout_part_kind::sensor;
  if (layout_part_of_param(shape->params[index], kind)) {
    // The layout's parts by name, each inserting its number.
    for (const layout_part& p : a.parts().of(kind)) {
      const std::string number = std::to_string(p.number);
      // The name is shown, but filtering goes by the number, so digits typed already still match.
      // The sort text is padded to three digits, 7 to "007" and 12 to "012", because editors sort
      // it as text and would put 12 before 7. std::min keeps the subtraction from wrapping for
      // longer numbers.
      items.push_back({{"label", p.name},
                       {"kind", COMPLETION_VALUE},
                       {"detail", std::string(layout_part_word(kind)) + " " + number},
                       {"insertText", number},
                       {"filterText", number},
                       {"sortText", std::string(3 - std::min<size_t>(3, number.size()), '0') + number}});
    }
    return items;
  }
  // What is left to offer is labels; a parameter of another kind gets an empty list.
  if (shape->params[index] != 'L') return items;
  for (int n = 0; n < SCRIPT_LABELS; ++n) {
    if (!a.label_line[n]) continue;
    items.push_back({{"label", std::to_string(n)},
                     {"kind", COMPLETION_REFERENCE},
                     {"detail", label_words(a, static_cast<uint8_t>(n))}});
  }
  return items;
}

json lsp_code_lenses(const lsp_document& doc, const sweep_result* sweep) {
  json out = json::array();
  if (sweep == nullptr) return out;
  const std::string total = seeds_text(*sweep);
  // The sweep's tables are indexed by the engine's line numbers.
  for (lsp_line line; line.engine() < sweep->line_kind.size() && line <= doc.last_line();
       line = line.next()) {
    // The loop is bounded by line_kind and the document, while line_seeds is read with the same
    // index, so both tables have to be equally long.
    const size_t n = line.engine();
    const uint8_t kind = sweep->line_kind[n];
    std::string title;
    // Three kinds of line get a lens: labels, '?' and '$' lines with their taken count, and
    // statements that only jump. All others keep an empty title and are skipped.
    if (kind == SCRIPT_LABEL) {
      title = "runs in " + std::to_string(sweep->line_seeds[n]) + " of " + total + " seeds";
    } else {
      for (const sweep_jump& j : sweep->jumps) {
        if (j.line != n) continue;
        title = "runs in " + std::to_string(sweep->line_seeds[n]) + " of " + total +
                " seeds, taken in " + std::to_string(j.taken);
      }
      // A statement that goes to its label and never to the next line has no separate taken count
      // to show, as running it is jumping.
      if (script_flow_of(kind).to_label && !script_flow_of(kind).to_next)
        title = "runs in " + std::to_string(sweep->line_seeds[n]) + " of " + total + " seeds";
    }
    if (title.empty()) continue;
    // The range is empty and sits at the line's start, which keeps the lens on a single line.
    const size_t start = doc.line_start(line);
    out.push_back(
        {{"range", doc.range(start, start)}, {"command", {{"title", title}, {"command", ""}}}});
  }
  return out;
}

// Offers quick fixes for the script check's own findings on lines first to last, both included;
// layout and sweep findings get none.
json lsp_code_actions(const std::string& uri, const lsp_document& doc, const lsp_analysis& a,
                      lsp_line first, lsp_line last) {
  json out = json::array();
  const std::string eol = line_end_of(doc);
  text_reader reader(doc.text());
  // The finding is converted again by the same function that lsp_diagnostics uses, so the editor
  // can match the fix to the mark it shows.
  auto action = [&](const check_diag& d, const std::string& title, json edits) {
    out.push_back({{"title", title},
                   {"kind", "quickfix"},
                   {"isPreferred", true},
                   {"diagnostics", json::array({diagnostic(doc, reader, uri, d)})},
                   {"edit", {{"changes", {{uri, std::move(edits)}}}}}});
  };
  auto edit = [&](size_t from, size_t to, const std::string& text) {
    return json{{"range", doc.range(from, to)}, {"newText", text}};
  };
  for (const check_diag& d : a.check.diags) {
    const lsp_line line = lsp_line::from_engine(d.line);
    // A finding past the last line is dropped before the document is asked for that line.
    if (line < first || line > last || line > doc.last_line()) continue;
    line_parts st;
    const bool statement = statement_on(doc, reader, line, st);
    // Offered only when the ';' is all that is lacking: no parameter is missing, each has digits,
    // and the place to insert lies on this line. Otherwise the edit would close a statement that
    // is still incomplete.
    if (d.error && statement && st.missing < 0 && st.end_byte != ';' &&
        std::all_of(st.params, st.params + st.count,
                    [](const line_number& p) { return p.digits != 0; }) &&
        st.end_pos <= doc.line_end(line)) {
      action(d, "Add the missing ';'", json::array({edit(st.end_pos, st.end_pos, ";")}));
    } else if (d.error && first_byte(doc, line) == '/' && d.pass == 2) {
      const size_t start = doc.line_start(line);
      // The edit replaces nothing and ends with the document's own line end, so the '/' line moves
      // down unchanged.
      action(d, "Insert ' J 0;' before the '/' line",
             json::array({edit(start, start, " J 0;" + eol)}));
    } else if (!d.error && d.warning == check_warning::text_after_statement && statement &&
               st.end_byte == ';') {
      size_t letter_pos = 0;
      // The rest may be a plain remark, and only text that reads as a statement is moved. The edit
      // replaces the blanks between ';' and the next letter, so " J 1;   J 2;" becomes " J 1;" and
      // " J 2;" on two lines.
      if (reader.reads_as_statement(st.end_pos + 1, doc.line_end(line), letter_pos)) {
        action(d, "Move the statement after ';' to a line of its own",
               json::array({edit(st.end_pos + 1, letter_pos, eol + " ")}));
      }
    } else if (!d.error && d.warning == check_warning::encoding) {
      const std::string& t = doc.text();
      std::string plain;
      // i is the number of leading bytes to drop. The loop below looks for further marks only
      // while it is 0, so at most one mark is removed.
      size_t i = t.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
      // A UTF-16 byte-order mark, as bytes or read as two Latin-1 characters.
      for (const char* mark : {"\xFF\xFE", "\xFE\xFF", "\xC3\xBF\xC3\xBE", "\xC3\xBE\xC3\xBF"}) {
        if (i == 0 && t.compare(0, std::strlen(mark), mark) == 0) i = std::strlen(mark);
      }
      for (; i < t.size(); ++i) {
        // Dropping the zero bytes turns UTF-16 text made of ASCII characters into plain bytes in
        // either byte order: 'J' is stored as 4A 00 or 00 4A, and 4A is left.
        if (t[i] != '\0') plain += t[i];
      }
      action(d, "Rewrite the script as plain text", json::array({edit(0, t.size(), plain)}));
    }
  }
  return out;
}
