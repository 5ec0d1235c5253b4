// --plan FILE.svg on layoutcheck's command line: the layout's track plan
// drawn to a file. It needs only the layout, so it goes with or without
// scripts.
#pragma once
#include <string>

#include "layoutcheck/layout-cli.h"

namespace CLI {
class App;
}

struct plan_cli_options {
  std::string path;  // "" when not given
  bool given() const { return !path.empty(); }
};

void plan_cli_add_option(CLI::App& app, plan_cli_options& opts);

// The rules with the other options, once the command line is read: "" when
// they hold, else what is wrong. A file that exists is refused.
std::string plan_cli_check(const plan_cli_options& opts, bool layout_given, bool scripts,
                           bool json, bool lsp);

// Draws the plan of a layout read without errors and writes it. Returns 0,
// or 2 when the file could not be written (reported on standard error).
int plan_cli_write(const plan_cli_options& opts, const layout_cli_loaded& layout);
