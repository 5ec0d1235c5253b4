// The script against its layout: every sensor, turnout, track section,
// accessory and deceleration profile a statement names that the layout file
// does not declare, as an error at the parameter that names it.
#pragma once
#include <string>

#include "check/check.h"
#include "session/session.h"

// The mismatches of a script image (the file's bytes) with a layout, in the
// order of their places. Meant for a script that passed its checks: every
// statement line is then read as the reader reads it.
std::vector<check_diag> check_layout(const std::string& image, const layout_desc& layout);
