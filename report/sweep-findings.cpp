// What a sweep found, line by line.
#include "report/sweep-findings.h"

#include "session/script-lines.h"
#include "session/session.h"

std::vector<sweep_finding> sweep_findings(const sweep_result& r) {
  std::vector<sweep_finding> out;
  auto never_ran = [&out](uint16_t first, uint16_t last) {
    out.push_back({check_warning::never_ran, first, last,
                   first == last ? "no seed runs this line"
                                 : "no seed runs lines " + std::to_string(first) + "-" + std::to_string(last)});
  };
  // Statements pass 2 finds unreachable are reported by the checks already
  // (unreachable): no second warning for them.
  script_reach reach;
  uint16_t first = 0, last = 0;  // the block so far, 0 when none is open
  for (size_t line = 1; line < r.line_kind.size(); ++line) {
    const uint8_t kind = r.line_kind[line];
    const bool hidden = !reach.reaches(kind);
    reach.after(kind, static_cast<uint16_t>(line));
    const bool statement = script_line_is_statement(kind);
    // A line some seed reached, or an unreachable statement, ends a block;
    // labels and comments no seed reached go on with it.
    if (r.line_seeds[line] != 0 || kind == SCRIPT_END || (statement && hidden)) {
      if (first != 0) never_ran(first, last);
      first = 0;
      continue;
    }
    if (!statement) continue;
    last = static_cast<uint16_t>(line);
    if (first == 0) first = last;
  }
  if (first != 0) never_ran(first, last);
  for (const sweep_jump& j : r.jumps) {
    const uint32_t ran = j.line < r.line_seeds.size() ? r.line_seeds[j.line] : 0;
    if (ran == 0) continue;
    const std::string letter(1, static_cast<char>(j.letter));
    if (j.taken == 0) {
      out.push_back({check_warning::jump_never_taken, j.line, j.line,
                     "the '" + letter + "' jump is never taken, in all " + std::to_string(ran) +
                         " seeds that run it"});
    } else if (j.not_taken == 0) {
      out.push_back({check_warning::jump_always_taken, j.line, j.line,
                     "the '" + letter + "' jump is always taken, in all " + std::to_string(ran) +
                         " seeds that run it"});
    }
  }
  return out;
}

std::string sweep_line_ranges(const std::vector<uint16_t>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size();) {
    size_t j = i;
    while (j + 1 < lines.size() && lines[j + 1] == lines[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(lines[i]);
    if (j > i) {
      text += '-';
      text += std::to_string(lines[j]);
    }
    i = j + 1;
  }
  return text;
}
