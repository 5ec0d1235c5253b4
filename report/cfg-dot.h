// The control-flow graph of a script for Graphviz, with what a sweep ran.
#pragma once
#include <ostream>
#include <string>

#include "session/layout-parts.h"
#include "session/script-lines.h"
#include "sweep/sweep.h"

// Writes the graph in the dot language. Nodes are runs of statements that
// start at a label or after a jump and end at a jump or before a label, each
// line with its number and the seeds that ran it; edges are the power-on
// start, falling through, 'J' and both sides of '?' and '$', labelled with
// the seeds that took them. What no seed ran is drawn in red; the blocks of
// each loop that never comes home stand in an orange frame that says so,
// with the loop's edges in orange. `title` names the graph (the script's name).
// With a layout's parts, each statement is followed by the names of the parts
// it names that the layout declares; without, the graph is as it always was.
void cfg_dot_write(const script_lines& lines, const sweep_result& sweep, const std::string& title,
                   std::ostream& out, const layout_parts& parts = layout_parts());
