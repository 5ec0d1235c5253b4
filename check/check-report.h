// The checker's diagnostics as text (the form compilers print, which editors
// jump from) and as JSON.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "check/check.h"

// One diagnostic per line, "FILE:LINE:COLUMN: error: ..." then its notes.
// Under werror a warning is printed as an error.
std::string check_report_text(const std::string& file, const check_result& result, bool werror);

// The file's object of the JSON report (schema in the manual page).
nlohmann::ordered_json check_report_json(const std::string& file, const check_result& result,
                                         bool werror);
