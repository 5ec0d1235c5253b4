// Coverage of a script in the lcov tracefile format, so that genhtml and the
// editors' coverage views show which lines and jump sides the seeds reached.
#pragma once
#include <ostream>
#include <string>

#include "session/script-lines.h"
#include "sweep/sweep.h"

// One record for the script named `source` (the SF path genhtml opens): a DA
// line for every statement and label with the seeds that ran it, a BRDA pair
// for every '?' and '$' (branch 0 jumps, branch 1 falls through; '-' when the
// line never ran), then the line and branch totals.
void lcov_write(const script_lines& lines, const sweep_result& sweep, const std::string& source,
                std::ostream& out);
