// The control-flow graph of a script for Graphviz, with what a sweep ran.
#include "report/cfg-dot.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "report/sweep-report.h"
#include "report/xml-text.h"
#include "session/session.h"

namespace {

constexpr const char* NEVER_RUN_COLOUR = "red";
constexpr const char* NEVER_HOME_COLOUR = "darkorange";
constexpr const char* COUNT_COLOUR = "gray35";
constexpr const char* NAME_COLOUR = "royalblue4";

// The names of the parts a statement names, as the layout declares them
// ("station_brake (2), station_stop (1)"), or "" for none.
std::string part_names(const script_line& l, const layout_parts& parts) {
  const script_statement* st = script_statement_of_kind(l.kind);
  if (st == nullptr || parts.empty()) return "";
  std::string names;
  for (int i = 0; i < SCRIPT_PARAMS_MAX && st->params[i] != '\0'; ++i) {
    layout_part_kind kind;
    if (!layout_part_of_param(st->params[i], kind) || parts.find(kind, l.param[i]) == nullptr) continue;
    names += (names.empty() ? "" : ", ") + parts.label(kind, l.param[i]);
  }
  return names;
}

struct block {
  std::vector<size_t> rows;  // indices into script_lines::lines, comments left out
};

struct edge {
  int from;          // block index, or START
  int to;            // block index, or END
  const char* side;  // "" or what the jump did: "J", "taken", "not taken"
  uint32_t seeds;
  uint32_t first_seed;  // the smallest seed that took it, SWEEP_NONE for none
};

constexpr int START = -1;
constexpr int END = -2;

uint32_t line_seeds(const sweep_result& sweep, uint16_t line) {
  return line < sweep.line_seeds.size() ? sweep.line_seeds[line] : 0;
}

uint32_t line_first_seed(const sweep_result& sweep, uint16_t line) {
  return line < sweep.line_first_seed.size() ? sweep.line_first_seed[line] : SWEEP_NONE;
}

const sweep_jump* find_jump(const sweep_result& sweep, uint16_t line) {
  for (const sweep_jump& j : sweep.jumps) {
    if (j.line == line) return &j;
  }
  return nullptr;
}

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

void cfg_dot_write(const script_lines& lines, const sweep_result& sweep, const std::string& title,
                   std::ostream& out, const layout_parts& parts) {
  // Blocks, by where the engine says a run goes on from each line: a line
  // jumps come in to starts one, a line that can go on at a label ends one;
  // '/' and comments belong to none.
  std::vector<block> blocks;
  std::vector<int> block_of(lines.lines.size(), -1);
  bool after_jump = true;
  for (size_t i = 0; i < lines.lines.size(); ++i) {
    int32_t kind = lines.lines[i].kind;
    if (kind == SCRIPT_COMMENT || kind == SCRIPT_END) continue;
    const script_flow flow = script_flow_of(kind);
    if (after_jump || flow.entered) blocks.emplace_back();
    blocks.back().rows.push_back(i);
    block_of[i] = static_cast<int>(blocks.size()) - 1;
    after_jump = flow.to_label;
  }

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
    int next = b + 1 < blocks.size() ? static_cast<int>(b) + 1 : END;
    uint32_t ran = line_seeds(sweep, last.line);
    uint32_t ran_first = line_first_seed(sweep, last.line);
    const sweep_jump* jump = find_jump(sweep, last.line);
    int from = static_cast<int>(b);
    const script_flow flow = script_flow_of(last.kind);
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

  // Blocks on a loop that never comes home: any of their lines in the loop.
  std::vector<int> loop_of(blocks.size(), -1);
  for (size_t k = 0; k < sweep.loops.size(); ++k) {
    for (size_t b = 0; b < blocks.size(); ++b) {
      for (size_t i : blocks[b].rows) {
        const std::vector<uint16_t>& in = sweep.loops[k].lines;
        if (loop_of[b] < 0 && std::binary_search(in.begin(), in.end(), lines.lines[i].line))
          loop_of[b] = static_cast<int>(k);
      }
    }
  }

  // Courier, whose widths Graphviz knows even without the font (as in the
  // page), so the layout leaves each text the room it takes.
  out << "digraph script {\n"
      << "  graph [label=" << quoted(title) << ", labelloc=t, fontname=\"Courier\", nodesep=0.4];\n"
      << "  node [shape=box, fontname=\"Courier\", fontsize=10];\n"
      << "  edge [fontname=\"Courier\", fontsize=9];\n"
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
      std::string text = xml_text(l.text);
      if (l.kind == SCRIPT_LABEL && l.param[0] == 0) text += " home";
      if (const std::string names = part_names(l, parts); !names.empty())
        text += std::string(" <FONT COLOR=\"") + NAME_COLOUR + "\">" + xml_text(names) + "</FONT>";
      // The count stands apart from the statement, in its own colour.
      auto cell = [&](const char* align, const std::string& content, const char* colour) {
        return std::string("<TD ALIGN=\"") + align + "\"><FONT COLOR=\"" + colour + "\">" +
               content + "</FONT></TD>";
      };
      std::string cells;
      if (seeds == 0) {
        cells = cell("RIGHT", std::to_string(l.line), NEVER_RUN_COLOUR) +
                cell("LEFT", text, NEVER_RUN_COLOUR) + "<TD WIDTH=\"12\"></TD>" +
                cell("RIGHT", "0", NEVER_RUN_COLOUR);
      } else {
        cells = "<TD ALIGN=\"RIGHT\">" + std::to_string(l.line) + "</TD><TD ALIGN=\"LEFT\">" +
                text + "</TD><TD WIDTH=\"12\"></TD>" +
                cell("RIGHT", std::to_string(seeds), COUNT_COLOUR);
      }
      rows += "<TR>" + cells + "</TR>";
    }
    out << "  " << node_name(lines, blocks, static_cast<int>(b))
        << " [label=<<TABLE BORDER=\"0\" CELLSPACING=\"4\" CELLPADDING=\"0\">" << rows
        << "</TABLE>>";
    if (home) out << ", penwidth=2";
    if (!any_ran) out << ", color=" << NEVER_RUN_COLOUR << ", style=dashed";
    if (loop_of[b] >= 0) out << ", color=" << NEVER_HOME_COLOUR;
    out << "];\n";
  }
  // Each loop that never comes home in a frame that says so.
  for (size_t k = 0; k < sweep.loops.size(); ++k) {
    std::string members;
    for (size_t b = 0; b < blocks.size(); ++b) {
      if (loop_of[b] == static_cast<int>(k))
        members += " " + node_name(lines, blocks, static_cast<int>(b)) + ";";
    }
    if (members.empty()) continue;
    out << "  subgraph cluster_never_home_" << k + 1
        << " { graph [label=\"never home: " << sweep.loops[k].seeds
        << " seeds go round for ever\", labelloc=b, fontsize=10, color=" << NEVER_HOME_COLOUR
        << ", fontcolor=" << NEVER_HOME_COLOUR << "];" << members << " }\n";
  }
  if (to_end) {
    out << "  end [shape=octagon, label=\""
        << (lines.ends_at_memory_end ? "end of script memory" : "end of script") << " (LINE "
        << lines.end_line << ")\\nINTERNAL ERROR\"];\n";
  }
  const bool every_run_ends = sweep.count[static_cast<int>(sweep_class::never_home)] == 0 &&
                              sweep.count[static_cast<int>(sweep_class::budget)] == 0;
  auto in_loop = [&](int b) { return b >= 0 ? loop_of[static_cast<size_t>(b)] : -1; };
  for (const edge& e : edges) {
    // A space each side keeps the labels of neighbouring edges apart.
    out << "  " << node_name(lines, blocks, e.from) << " -> " << node_name(lines, blocks, e.to)
        << " [label=\" " << e.side << (e.side[0] != '\0' ? " " : "") << e.seeds << " \"";
    // Shown on pointing at the edge in a browser: the run that shows it, as a
    // command that stops. Which seeds end is known by class only, so once
    // any seed does not, every edge is replayed by --explain.
    if (e.first_seed != SWEEP_NONE && sweep.homes > 0) {
      out << ", tooltip="
          << quoted(sweep_report_replay(title, e.first_seed, sweep.homes, sweep_options{}.max_steps,
                                        every_run_ends));
    }
    if (e.seeds == 0) {
      out << ", color=" << NEVER_RUN_COLOUR << ", fontcolor=" << NEVER_RUN_COLOUR
          << ", style=dashed";
    } else if (in_loop(e.from) >= 0 && in_loop(e.from) == in_loop(e.to)) {
      out << ", color=" << NEVER_HOME_COLOUR << ", fontcolor=" << NEVER_HOME_COLOUR
          << ", penwidth=2";
    }
    out << "];\n";
  }
  out << "}\n";
}
