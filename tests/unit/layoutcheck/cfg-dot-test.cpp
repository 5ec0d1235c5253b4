// The control-flow graph: blocks, edges and seed counts from a hand-made
// sweep, and Graphviz accepting the graphs of the shipped examples.
#include "report/cfg-dot.h"

#include <sstream>
#include <string>

#include "report-fixture.h"

namespace {

// Lines 1-11: a set-up line, a home block ending in '?', a '$' block, a
// block no path reaches (after 'J'), and two labels one after the other.
const char* const BRANCHES =
    " M 1;\n"
    ":0:\n"
    " ? 1 5;\n"
    " $ 2 3 1;\n"
    " J 0;\n"
    " S 1;\n"
    "# the stay above cannot be reached\n"
    ":1:\n"
    " A 1 1;\n"
    ":2:\n"
    " J 0;\n"
    "/\n";

sweep_result branches_sweep() {
  sweep_result r;
  r.line_seeds = {0, 100, 100, 100, 60, 30, 0, 0, 40, 40, 70, 70, 0};
  r.jumps = {sweep_jump_of(3, 40, 60), sweep_jump_of(4, 30, 30)};
  return r;
}

std::string dot(const std::string& script, const sweep_result& sweep) {
  std::ostringstream out;
  cfg_dot_write(lines_of(script), sweep, "branches.txt", out);
  return out.str();
}

}  // namespace

TEST(CfgDot, BlocksEdgesAndSeedCountsWithNeverRunInRed) {
  EXPECT_EQ(dot(BRANCHES, branches_sweep()),
            "digraph script {\n"
            "  graph [label=\"branches.txt\", labelloc=t, fontname=\"Courier\", nodesep=0.4];\n"
            "  node [shape=box, fontname=\"Courier\", fontsize=10];\n"
            "  edge [fontname=\"Courier\", fontsize=9];\n"
            "  start [shape=oval, label=\"power-on\"];\n"
            "  L1 [label=<<TABLE BORDER=\"0\" CELLSPACING=\"4\" CELLPADDING=\"0\">"
            "<TR><TD ALIGN=\"RIGHT\">1</TD><TD ALIGN=\"LEFT\">M 1;</TD><TD WIDTH=\"12\"></TD><TD "
            "ALIGN=\"RIGHT\"><FONT COLOR=\"gray35\">100</FONT></TD></TR>"
            "</TABLE>>];\n"
            "  L2 [label=<<TABLE BORDER=\"0\" CELLSPACING=\"4\" CELLPADDING=\"0\">"
            "<TR><TD ALIGN=\"RIGHT\">2</TD><TD ALIGN=\"LEFT\">:0: home</TD><TD "
            "WIDTH=\"12\"></TD><TD ALIGN=\"RIGHT\"><FONT COLOR=\"gray35\">100</FONT></TD></TR>"
            "<TR><TD ALIGN=\"RIGHT\">3</TD><TD ALIGN=\"LEFT\">? 1 5;</TD><TD WIDTH=\"12\"></TD><TD "
            "ALIGN=\"RIGHT\"><FONT COLOR=\"gray35\">100</FONT></TD></TR>"
            "</TABLE>>, penwidth=2];\n"
            "  L4 [label=<<TABLE BORDER=\"0\" CELLSPACING=\"4\" CELLPADDING=\"0\">"
            "<TR><TD ALIGN=\"RIGHT\">4</TD><TD ALIGN=\"LEFT\">$ 2 3 1;</TD><TD "
            "WIDTH=\"12\"></TD><TD ALIGN=\"RIGHT\"><FONT COLOR=\"gray35\">60</FONT></TD></TR>"
            "</TABLE>>];\n"
            "  L5 [label=<<TABLE BORDER=\"0\" CELLSPACING=\"4\" CELLPADDING=\"0\">"
            "<TR><TD ALIGN=\"RIGHT\">5</TD><TD ALIGN=\"LEFT\">J 0;</TD><TD WIDTH=\"12\"></TD><TD "
            "ALIGN=\"RIGHT\"><FONT COLOR=\"gray35\">30</FONT></TD></TR>"
            "</TABLE>>];\n"
            "  L6 [label=<<TABLE BORDER=\"0\" CELLSPACING=\"4\" CELLPADDING=\"0\">"
            "<TR><TD ALIGN=\"RIGHT\"><FONT COLOR=\"red\">6</FONT></TD>"
            "<TD ALIGN=\"LEFT\"><FONT COLOR=\"red\">S 1;</FONT></TD>"
            "<TD WIDTH=\"12\"></TD><TD ALIGN=\"RIGHT\"><FONT COLOR=\"red\">0</FONT></TD></TR>"
            "</TABLE>>, color=red, style=dashed];\n"
            "  L8 [label=<<TABLE BORDER=\"0\" CELLSPACING=\"4\" CELLPADDING=\"0\">"
            "<TR><TD ALIGN=\"RIGHT\">8</TD><TD ALIGN=\"LEFT\">:1:</TD><TD WIDTH=\"12\"></TD><TD "
            "ALIGN=\"RIGHT\"><FONT COLOR=\"gray35\">40</FONT></TD></TR>"
            "<TR><TD ALIGN=\"RIGHT\">9</TD><TD ALIGN=\"LEFT\">A 1 1;</TD><TD WIDTH=\"12\"></TD><TD "
            "ALIGN=\"RIGHT\"><FONT COLOR=\"gray35\">40</FONT></TD></TR>"
            "</TABLE>>];\n"
            "  L10 [label=<<TABLE BORDER=\"0\" CELLSPACING=\"4\" CELLPADDING=\"0\">"
            "<TR><TD ALIGN=\"RIGHT\">10</TD><TD ALIGN=\"LEFT\">:2:</TD><TD WIDTH=\"12\"></TD><TD "
            "ALIGN=\"RIGHT\"><FONT COLOR=\"gray35\">70</FONT></TD></TR>"
            "<TR><TD ALIGN=\"RIGHT\">11</TD><TD ALIGN=\"LEFT\">J 0;</TD><TD WIDTH=\"12\"></TD><TD "
            "ALIGN=\"RIGHT\"><FONT COLOR=\"gray35\">70</FONT></TD></TR>"
            "</TABLE>>];\n"
            "  start -> L1 [label=\" 100 \"];\n"
            "  L1 -> L2 [label=\" 100 \"];\n"
            "  L2 -> L8 [label=\" taken 40 \"];\n"
            "  L2 -> L4 [label=\" not taken 60 \"];\n"
            "  L4 -> L10 [label=\" taken 30 \"];\n"
            "  L4 -> L5 [label=\" not taken 30 \"];\n"
            "  L5 -> L2 [label=\" J 30 \"];\n"
            "  L6 -> L8 [label=\" 0 \", color=red, fontcolor=red, style=dashed];\n"
            "  L8 -> L10 [label=\" 40 \"];\n"
            "  L10 -> L2 [label=\" J 70 \"];\n"
            "}\n");
}

// Pointing at an edge in a browser shows the command that replays the
// smallest seed that took it; an edge no seed took has none.
TEST(CfgDot, EdgesNameTheRunThatShowsThem) {
  sweep_result sweep;
  sweep.homes = 3;
  sweep.line_seeds = {0, 9, 9, 5};
  sweep.line_first_seed = {SWEEP_NONE, 0, 0, 2};
  sweep.jumps = {sweep_jump_of(2, 4, 5)};
  sweep.jumps[0].first_taken = 1;
  sweep.jumps[0].first_not_taken = 2;
  std::ostringstream out;
  cfg_dot_write(lines_of(":0:\n ? 0 5;\n J 0;\n S 1;\n/\n"), sweep, "loop.txt", out);
  EXPECT_NE(out.str().find(
                "  start -> L1 [label=\" 9 \", tooltip=\"layoutrun -r 0 -h 3 loop.txt\"];\n"
                "  L1 -> L1 [label=\" taken 4 \", tooltip=\"layoutrun -r 1 -h 3 loop.txt\"];\n"
                "  L1 -> L3 [label=\" not taken 5 \", tooltip=\"layoutrun -r 2 -h 3 loop.txt\"];\n"
                "  L3 -> L1 [label=\" J 5 \", tooltip=\"layoutrun -r 2 -h 3 loop.txt\"];\n"
                "  L4 -> end [label=\" 0 \", color=red, fontcolor=red, style=dashed];\n"),
            std::string::npos)
      << out.str();
}

// Once a seed never comes home, layoutrun's command may never end: every
// edge is replayed by --explain, which stops.
TEST(CfgDot, EdgesOfAScriptWithSeedsThatNeverComeHomeReplayWithExplain) {
  sweep_result sweep;
  sweep.homes = 2;
  sweep.line_seeds = {0, 9, 9, 5};
  sweep.line_first_seed = {SWEEP_NONE, 0, 0, 2};
  sweep.jumps = {sweep_jump_of(2, 4, 5)};
  sweep.jumps[0].first_taken = 1;
  sweep.jumps[0].first_not_taken = 2;
  sweep.count[static_cast<int>(sweep_class::never_home)] = 4;
  std::ostringstream out;
  cfg_dot_write(lines_of(":0:\n ? 0 5;\n J 0;\n S 1;\n/\n"), sweep, "loop.txt", out);
  EXPECT_NE(
      out.str().find(
          "  L1 -> L1 [label=\" taken 4 \", tooltip=\"layoutcheck --explain 1 loop.txt\"];\n"
          "  L1 -> L3 [label=\" not taken 5 \", tooltip=\"layoutcheck --explain 2 loop.txt\"];\n"),
      std::string::npos)
      << out.str();
}

// Running off the end of script memory is an edge to the end node, which
// names the line where the run stops with INTERNAL ERROR.
TEST(CfgDot, FallingOffTheEndOfMemoryLeadsToTheEndNode) {
  std::string text = ":0:\n ? 0 5;\n M 1;\n#";
  text.resize(8191, '-');
  text += '\n';
  sweep_result sweep;
  sweep.line_seeds = {0, 10, 10, 4};
  sweep.jumps = {sweep_jump_of(2, 6, 4)};
  std::string graph = dot(text, sweep);
  EXPECT_NE(
      graph.find(
          "  end [shape=octagon, label=\"end of script memory (LINE 5)\\nINTERNAL ERROR\"];\n"),
      std::string::npos)
      << graph;
  EXPECT_NE(graph.find("  L3 -> end [label=\" 4 \"];\n"), std::string::npos) << graph;
}

// Only what the reader reads is shown (text after ';' or after a label's
// second ':' is the author's note), and the title is quoted for dot.
TEST(CfgDot, NotesAreLeftOutAndTheTitleIsQuoted) {
  std::ostringstream out;
  cfg_dot_write(lines_of(":0:<b>&\n J 0; \"<i>\n/\n"), sweep_result{}, "a \"quoted\" \\ name", out);
  EXPECT_NE(out.str().find(">:0: home</FONT>"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find(">J 0;</FONT>"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("<b>"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("<i>"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("label=\"a \\\"quoted\\\" \\\\ name\""), std::string::npos) << out.str();
}

// With a layout, each statement is followed by the names of the parts it
// names that the layout declares, in the order of its parameters; a part the
// layout lacks, and a parameter that names none (a speed step, a label),
// gets none. An empty layout draws the graph as without one.
TEST(CfgDot, NamesTheLayoutsPartsAfterEachStatement) {
  layout_desc layout;
  layout.sensors.push_back({"stop<1>", {}, 1, true, 0, 0});
  layout.sensors.push_back({"brake", {}, 2, true, 0, 0});
  layout.turnouts.push_back({"junction", {}, 3, {}});
  layout.brakings.push_back({"gentle", {}, 1, 50'000, 20'000});
  const char* const script =
      ":0:\n"
      " R 16 1 2 1;\n"
      " T 3 2;\n"
      " T 4 2;\n"
      " $ 0 9 1;\n"
      " J 0;\n"
      "/\n";
  std::ostringstream named, plain, empty;
  cfg_dot_write(lines_of(script), sweep_result{}, "run.txt", named, layout_parts(layout));
  cfg_dot_write(lines_of(script), sweep_result{}, "run.txt", plain);
  cfg_dot_write(lines_of(script), sweep_result{}, "run.txt", empty, layout_parts(layout_desc{}));
  const std::string graph = named.str();
  EXPECT_NE(graph.find(">R 16 1 2 1; <FONT COLOR=\"royalblue4\">gentle (1), brake (2), "
                       "stop&lt;1&gt; (1)</FONT>"),
            std::string::npos)
      << graph;
  EXPECT_NE(graph.find(">T 3 2; <FONT COLOR=\"royalblue4\">junction (3)</FONT>"), std::string::npos);
  EXPECT_NE(graph.find(">T 4 2;</FONT>"), std::string::npos) << graph;
  EXPECT_NE(graph.find(">$ 0 9 1;</FONT>"), std::string::npos) << graph;
  EXPECT_EQ(plain.str().find("royalblue4"), std::string::npos);
  EXPECT_EQ(empty.str(), plain.str());
}

using CfgDotGraphviz = ScratchDir;

// Graphviz reads every graph: the shipped examples with counts and without.
TEST_F(CfgDotGraphviz, DotRendersTheExamplesAsSvg) {
  if (!installed("dot")) GTEST_SKIP() << "dot is not installed (Debian package graphviz)";
  for (const char* name : EXAMPLES) {
    script_lines lines = lines_of(example(name));
    sweep_result some;
    for (const script_line& l : lines.lines) {
      some.line_seeds.resize(l.line + 1u, 0);
      some.line_seeds[l.line] = l.line % 3 == 0 ? 0 : 65535u - l.line;
    }
    for (const sweep_result& sweep : {sweep_result{}, some}) {
      std::ostringstream graph;
      cfg_dot_write(lines, sweep, name, graph);
      write("graph.dot", graph.str());
      std::string output;
      ASSERT_EQ(run("dot -Tsvg -o " + (dir() / "graph.svg").string() + " " +
                        (dir() / "graph.dot").string(),
                    &output),
                0)
          << name << ": " << output;
      EXPECT_EQ(output, "") << name;
      EXPECT_NE(read_text(dir() / "graph.svg").find("<svg"), std::string::npos) << name;
    }
  }
}
