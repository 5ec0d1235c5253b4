// What a sweep found, line by line.
#include "layoutcheck/sweep-findings.h"

#include "layoutcheck/script-lines.h"
#include "script/script-read.h"
#include "script/script.h"

// Goes over the result twice: first for statement lines with a seed count of 0, then for jumps
// that went only one way in the seeds that ran them. Entry 0 is skipped because script lines count
// from 1.
std::vector<sweep_finding> sweep_findings(const sweep_result& r) {
  std::vector<sweep_finding> out;
  // Statements pass 2 finds unreachable are reported by the checks already
  // (unreachable): no second warning for them.
  script_reach reach;
  for (size_t line = 1; line < r.line_kind.size(); ++line) {
    const uint8_t kind = r.line_kind[line];
    // Asked before this line is fed to reach, so a line is judged by what stands above it, not by
    // its own kind.
    const bool hidden = !reach.reaches(kind);
    reach.after(kind, static_cast<uint16_t>(line));
    if (!script_line_is_statement(kind) || r.line_seeds[line] != 0 || hidden) continue;
    out.push_back(
        {check_warning::never_ran, static_cast<uint16_t>(line), "no seed runs this line"});
  }
  for (const sweep_jump& j : r.jumps) {
    const uint32_t ran = j.line < r.line_seeds.size() ? r.line_seeds[j.line] : 0;
    // A jump that no seed ran would otherwise be called never taken.
    if (ran == 0) continue;
    const std::string letter(1, static_cast<char>(j.letter));
    if (j.taken == 0) {
      out.push_back({check_warning::jump_never_taken, j.line,
                     "the '" + letter + "' jump is never taken, in all " + std::to_string(ran) +
                         " seeds that run it"});
    } else if (j.not_taken == 0) {
      out.push_back({check_warning::jump_always_taken, j.line,
                     "the '" + letter + "' jump is always taken, in all " + std::to_string(ran) +
                         " seeds that run it"});
    }
  }
  return out;
}

// Each turn takes the longest run from i: 3, 5, 6, 7, 8 gives "3", then "5-8". A repeated number
// starts a new entry.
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
