// The checker's diagnostics as text and as JSON.
#include "check/check-report.h"

namespace {

// "FILE:LINE:COLUMN: ", or "FILE: " for what concerns the whole file.
std::string place(const std::string& file, uint32_t line, uint32_t column) {
  if (line == 0) return file + ": ";
  return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
}

// Lines and columns count from 1, so 0 can stand for no place, and readers of the JSON get null
// instead of a false position.
nlohmann::ordered_json number_or_null(uint32_t n) {
  return n == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(n);
}

}  // namespace

// Diagnostics keep the order of result.diags, and each is followed at once by its notes and then
// its hint. werror changes only the wording here; result itself is not altered.
std::string check_report_text(const std::string& file, const check_result& result, bool werror) {
  std::string out;
  for (const check_diag& d : result.diags) {
    out += place(file, d.line, d.column);
    // An error that carries a finding did not come from the controller's passes, so it has no
    // controller line to show in brackets.
    if (d.error) {
      out += "error: " + d.message + (d.finding ? "\n" : " [" + d.controller + "]\n");
    } else {
      // A warning named unused-label ends in [-Wunused-label], or in [-Werror=unused-label] under
      // werror.
      out += std::string(werror ? "error: " : "warning: ") + d.message + " [-W" +
             (werror ? "error=" : "") + check_warning_name(d.warning) + "]\n";
    }
    for (const check_note& n : d.notes)
      out += place(file, n.line, n.column) + "note: " + n.message + "\n";
    if (!d.hint.empty()) out += place(file, d.line, d.column) + "note: " + d.hint + "\n";
  }
  return out;
}

nlohmann::ordered_json check_report_json(const std::string& file, const check_result& result,
                                         bool werror) {
  nlohmann::ordered_json diags = nlohmann::ordered_json::array();
  for (const check_diag& d : result.diags) {
    nlohmann::ordered_json j;
    // The condition groups as (d.error || werror), so werror alone is enough to make a warning an
    // error.
    j["severity"] = d.error || werror ? "error" : "warning";
    j["line"] = number_or_null(d.line);
    // Without a line a column means nothing, so it is null too, whatever d.column holds.
    j["column"] = number_or_null(d.line == 0 ? 0 : d.column);
    if (d.end_line != 0) j["end_line"] = d.end_line;
    j["message"] = d.message;
    if (d.error && d.finding != nullptr) {
      j["finding"] = d.finding;
    } else if (d.error) {
      j["pass"] = d.pass;
      j["code"] = d.code;
      j["controller"] = d.controller;
    } else {
      // A warning a finding words (a sensor jump the layout decides) is
      // still switched by its warning's name.
      j["warning"] = check_warning_name(d.warning);
      if (d.finding != nullptr) j["finding"] = d.finding;
    }
    if (!d.hint.empty()) j["hint"] = d.hint;
    nlohmann::ordered_json notes = nlohmann::ordered_json::array();
    for (const check_note& n : d.notes) {
      notes.push_back({{"line", number_or_null(n.line)},
                       {"column", number_or_null(n.line == 0 ? 0 : n.column)},
                       {"message", n.message}});
    }
    j["notes"] = notes;
    diags.push_back(j);
  }
  nlohmann::ordered_json f;
  f["file"] = file;
  // Under werror the warnings move into the error count: 2 errors and 3 warnings are given as 5
  // and 0, so the sum still matches the diagnostics.
  f["errors"] = result.errors + (werror ? result.warnings : 0);
  f["warnings"] = werror ? 0 : result.warnings;
  f["memory"] = {{"used", result.memory_used}, {"size", result.memory_size}};
  f["diagnostics"] = diags;
  return f;
}
