// The control-flow graph of a script for Graphviz, with what a sweep ran.
#include "layoutcheck/cfg-dot.h"

#include <cstdint>
#include <vector>

#include "layoutcheck/sweep-report.h"
#include "layoutcheck/xml-text.h"
#include "script/script-read.h"
#include "script/script-table.h"

namespace {

constexpr const char* NEVER_RUN_COLOUR = "red";

// Holds at least one row, because a block is created only when a row is about to be added. That is
// what lets other code call rows.front() and rows.back() unchecked. Rows ascend in file order.
struct block {
  std::vector<size_t> rows;  // indices into script_lines::lines, comments left out
};

// One arrow of the graph. A seeds value of 0 makes it dashed and red; first_seed decides whether
// it can carry a replay tooltip.
struct edge {
  int from;          // block index, or START
  int to;            // block index, or END
  const char* side;  // "" or what the jump did: "J", "taken", "not taken"
  uint32_t seeds;
  uint32_t first_seed;  // the smallest seed that took it, SWEEP_NONE for none
};

// Negative so that they can't collide with a block index. Test for both before indexing blocks, as
// node_name does.
constexpr int START = -1;
constexpr int END = -2;

// A line beyond the sweep's table counts as run by no seed, so it is drawn as never run.
uint32_t line_seeds(const sweep_result& sweep, uint16_t line) {
  return line < sweep.line_seeds.size() ? sweep.line_seeds[line] : 0;
}

uint32_t line_first_seed(const sweep_result& sweep, uint16_t line) {
  return line < sweep.line_first_seed.size() ? sweep.line_first_seed[line] : SWEEP_NONE;
}

// Returns null when the sweep has no record for the line; the caller then draws both ways out with
// 0 seeds.
const sweep_jump* find_jump(const sweep_result& sweep, uint16_t line) {
  for (const sweep_jump& j : sweep.jumps) {
    if (j.line == line) return &j;
  }
  return nullptr;
}

// A DOT string in double quotes: a"b becomes "a\"b". Backslashes are doubled too, so escapes such
// as \n lose their meaning to Graphviz.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + '"';
}

std::string node_name(const script_lines& lines, const std::vector<block>& blocks, int b) {
  if (b == START) return "start";
  if (b == END) return "end";
  return "L" + std::to_string(lines.lines[blocks[static_cast<size_t>(b)].rows.front()].line);
}

}  // namespace

// Works in three steps: cut the lines into blocks, derive the edges from each block's last row,
// then print nodes and edges. Edges need the finished block_of, since a jump may lead forward to a
// later block.
void cfg_dot_write(const script_lines& lines, const sweep_result& sweep, const std::string& title,
                   std::ostream& out) {
  // Blocks, by where the engine says a run goes on from each line: a line
  // jumps come in to starts one, a line that can go on at a label ends one;
  // '/' and comments belong to none.
  std::vector<block> blocks;
  std::vector<int> block_of(lines.lines.size(), -1);
  // Starts true so that the first row opens a block before blocks.back() is used.
  bool after_jump = true;
  for (size_t i = 0; i < lines.lines.size(); ++i) {
    int32_t kind = lines.lines[i].kind;
    // Skipping leaves after_jump as it was: with a jump, a comment and a command in a row, the
    // command still starts a new block.
    if (kind == SCRIPT_COMMENT || kind == SCRIPT_END) continue;
    const script_flow flow = script_flow_of(kind);
    if (after_jump || flow.entered) blocks.emplace_back();
    blocks.back().rows.push_back(i);
    block_of[i] = static_cast<int>(blocks.size()) - 1;
    after_jump = flow.to_label;
  }

  // The range test must come before the array access. A label with no line, stored as 0, or whose
  // line isn't found leads to END.
  auto label_block = [&](uint8_t label) {
    int i = label < SCRIPT_LABELS && lines.label_line[label] != 0
                ? script_lines_find(lines, lines.label_line[label])
                : -1;
    return i < 0 ? END : block_of[static_cast<size_t>(i)];
  };

  std::vector<edge> edges;
  bool to_end = false;
  if (!blocks.empty()) {
    const uint16_t first = lines.lines[blocks[0].rows.front()].line;
    edges.push_back({START, 0, "", line_seeds(sweep, first), line_first_seed(sweep, first)});
  }
  for (size_t b = 0; b < blocks.size(); ++b) {
    const script_line& last = lines.lines[blocks[b].rows.back()];
    // Blocks are in file order, so falling through goes to the next one; with three blocks, block
    // 2 falls through to END.
    int next = b + 1 < blocks.size() ? static_cast<int>(b) + 1 : END;
    uint32_t ran = line_seeds(sweep, last.line);
    uint32_t ran_first = line_first_seed(sweep, last.line);
    const sweep_jump* jump = find_jump(sweep, last.line);
    int from = static_cast<int>(b);
    const script_flow flow = script_flow_of(last.kind);
    // A jump with no way on to the next line has one edge, so the seeds that ran the line serve as
    // its count. A conditional jump needs the separate counts of its sweep_jump.
    if (flow.to_label && !flow.to_next) {
      edges.push_back({from, label_block(last.param[0]), "J", ran, ran_first});
    } else if (flow.to_label) {
      edges.push_back({from, label_block(last.param[0]), "taken", jump ? jump->taken : 0,
                       jump ? jump->first_taken : SWEEP_NONE});
      edges.push_back({from, next, "not taken", jump ? jump->not_taken : 0,
                       jump ? jump->first_not_taken : SWEEP_NONE});
    } else {
      edges.push_back({from, next, "", ran, ran_first});
    }
    to_end = to_end || edges.back().to == END;
  }

  out << "digraph script {\n"
      << "  graph [label=" << quoted(title) << ", labelloc=t, fontname=\"monospace\"];\n"
      << "  node [shape=box, fontname=\"monospace\", fontsize=10];\n"
      << "  edge [fontname=\"monospace\", fontsize=9];\n"
      << "  start [shape=oval, label=\"power-on\"];\n";
  for (size_t b = 0; b < blocks.size(); ++b) {
    bool any_ran = false;
    bool home = false;
    std::string rows;
    for (size_t i : blocks[b].rows) {
      const script_line& l = lines.lines[i];
      uint32_t seeds = line_seeds(sweep, l.line);
      any_ran = any_ran || seeds != 0;
      home = home || (l.kind == SCRIPT_LABEL && l.param[0] == 0);
      // The node label is Graphviz's HTML-like kind, so characters such as the ampersand must be
      // escaped as XML here, not with quoted().
      std::string text = xml_text(l.text);
      if (l.kind == SCRIPT_LABEL && l.param[0] == 0) text += " home";
      std::string cells = "<TD ALIGN=\"RIGHT\">" + std::to_string(l.line) +
                          "</TD><TD ALIGN=\"LEFT\">" + text + "</TD><TD ALIGN=\"RIGHT\">" +
                          std::to_string(seeds) + "</TD>";
      // The font is repeated inside each cell because Graphviz doesn't accept a font element
      // around table cells.
      if (seeds == 0) {
        std::string font = std::string("<FONT COLOR=\"") + NEVER_RUN_COLOUR + "\">";
        cells = "<TD ALIGN=\"RIGHT\">" + font + std::to_string(l.line) +
                "</FONT></TD><TD ALIGN=\"LEFT\">" + font + text +
                "</FONT></TD><TD ALIGN=\"RIGHT\">" + font + "0</FONT></TD>";
      }
      rows += "<TR>" + cells + "</TR>";
    }
    out << "  " << node_name(lines, blocks, static_cast<int>(b))
        << " [label=<<TABLE BORDER=\"0\" CELLSPACING=\"4\" CELLPADDING=\"0\">" << rows
        << "</TABLE>>";
    if (home) out << ", penwidth=2";
    // The outline turns red only if no row ran: rows with 5, 5 and 0 seeds keep a plain outline
    // and only the third is red.
    if (!any_ran) out << ", color=" << NEVER_RUN_COLOUR << ", style=dashed";
    out << "];\n";
  }
  if (to_end) {
    // The label is written directly, not through quoted(), so that its \n reaches Graphviz as a
    // line break.
    out << "  end [shape=octagon, label=\""
        << (lines.ends_at_memory_end ? "end of script memory" : "end of script") << " (LINE "
        << lines.end_line << ")\\nINTERNAL ERROR\"];\n";
  }
  // One seed in either class makes this false for all edges, whichever seed an edge names.
  const bool every_run_ends = sweep.count[static_cast<int>(sweep_class::never_home)] == 0 &&
                              sweep.count[static_cast<int>(sweep_class::budget)] == 0;
  for (const edge& e : edges) {
    // The space is added only after a side text, giving "taken 7" but plain "7" for a
    // fall-through.
    out << "  " << node_name(lines, blocks, e.from) << " -> " << node_name(lines, blocks, e.to)
        << " [label=\"" << e.side << (e.side[0] != '\0' ? " " : "") << e.seeds << "\"";
    // Shown on pointing at the edge in a browser: the run that shows it, as a
    // command that stops. Which seeds end is known by class only, so once
    // any seed does not, every edge is replayed by --explain.
    if (e.first_seed != SWEEP_NONE && sweep.homes > 0) {
      out << ", tooltip="
          << quoted(sweep_report_replay(title, e.first_seed, sweep.homes, sweep_options{}.max_steps, every_run_ends));
    }
    if (e.seeds == 0)
      out << ", color=" << NEVER_RUN_COLOUR << ", fontcolor=" << NEVER_RUN_COLOUR
          << ", style=dashed";
    out << "];\n";
  }
  out << "}\n";
}
