// --layout FILE on layoutcheck's command line: the layout file read once,
// before any script, and its errors reported as the checker reports a
// script's.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "layout/layout-file.h"

namespace CLI {
class App;
}

struct layout_cli_options {
  std::string path;  // "" when not given
  bool given() const { return !path.empty(); }
};

void layout_cli_add_option(CLI::App& app, layout_cli_options& opts);

// The rules with the other options, once the command line is read: "" when
// they hold, else what is wrong.
std::string layout_cli_check(const layout_cli_options& opts, const std::vector<std::string>& scripts,
                             bool lsp);

// The layout file read: its description when `read_error` is empty and
// `file.ok()`.
struct layout_cli_loaded {
  std::string name;        // as reports name it ("<stdin>" for "-")
  std::string read_error;  // why the file cannot be read, or ""
  layout_file_result file;
  bool ok() const { return read_error.empty() && file.ok(); }
};
layout_cli_loaded layout_cli_load(const std::string& path);

// The reader's errors, one a line, as the reader words them.
std::string layout_cli_errors_text(const layout_cli_loaded& loaded);
// How many of the reader's findings are warnings (the file still usable).
size_t layout_cli_warnings(const layout_cli_loaded& loaded);
// The layout file's object of the JSON report: its read error, or its errors
// and warnings as a script's diagnostics (finding "layout-file"); under
// --werror the warnings count as errors, as a script's do.
nlohmann::ordered_json layout_cli_errors_json(const layout_cli_loaded& loaded, bool werror);
