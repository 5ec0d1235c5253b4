// Coverage of a script in the lcov tracefile format.
#include "report/lcov.h"

#include <cstdint>

#include "session/session.h"

void lcov_write(const script_lines& lines, const sweep_result& sweep, const std::string& source,
                std::ostream& out) {
  auto seeds_of = [&](uint16_t line) -> uint32_t {
    return line < sweep.line_seeds.size() ? sweep.line_seeds[line] : 0;
  };
  // The order of lcov's own tracefiles: branches, then lines.
  out << "TN:\nSF:" << source << '\n';
  unsigned branches = 0, branches_hit = 0;
  for (const script_line& l : lines.lines) {
    // A branch: a line that can go on both at its label and at the next line.
    const script_flow flow = script_flow_of(l.kind);
    if (!flow.to_label || !flow.to_next) continue;
    const sweep_jump* jump = nullptr;
    for (const sweep_jump& j : sweep.jumps) {
      if (j.line == l.line) jump = &j;
    }
    const uint32_t sides[2] = {jump ? jump->taken : 0, jump ? jump->not_taken : 0};
    for (int side = 0; side < 2; ++side) {
      out << "BRDA:" << l.line << ",0," << side << ',';
      if (seeds_of(l.line) == 0) {
        out << '-';
      } else {
        out << sides[side];
      }
      out << '\n';
      ++branches;
      if (sides[side] != 0) ++branches_hit;
    }
  }
  out << "BRF:" << branches << "\nBRH:" << branches_hit << '\n';
  unsigned found = 0, hit = 0;
  for (const script_line& l : lines.lines) {
    if (l.kind != SCRIPT_LABEL && !script_line_is_statement(l.kind)) continue;
    uint32_t seeds = seeds_of(l.line);
    out << "DA:" << l.line << ',' << seeds << '\n';
    ++found;
    if (seeds != 0) ++hit;
  }
  out << "LF:" << found << "\nLH:" << hit << "\nend_of_record\n";
}
