// --layout FILE: the option, the file read and its errors reported.
#include "layoutcheck/layout-cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "check/check-io.h"
#include "check/check-report.h"

namespace {

// A layout file is a few kilobytes written by hand; a file this large is
// some other file given by mistake, and is refused before it is parsed.
constexpr size_t LAYOUT_FILE_LIMIT = 1 << 20;

}  // namespace

void layout_cli_add_option(CLI::App& app, layout_cli_options& opts) {
  app.add_option("--layout", opts.path,
                 "Check each script against a layout file: every part it uses must be declared there")
      ->type_name("FILE");
}

std::string layout_cli_check(const layout_cli_options& opts, const std::vector<std::string>& scripts,
                             bool lsp) {
  if (!opts.given()) return "";
  if (lsp) return "--lsp takes no --layout";
  if (opts.path == "-" && std::find(scripts.begin(), scripts.end(), "-") != scripts.end())
    return "standard input cannot be both the layout file and a script";
  return "";
}

layout_cli_loaded layout_cli_load(const std::string& path) {
  layout_cli_loaded loaded;
  loaded.name = path == "-" ? "<stdin>" : path;
  std::vector<uint8_t> bytes;
  if (!check_read_file(path, LAYOUT_FILE_LIMIT + 1, bytes, loaded.read_error)) return loaded;
  if (bytes.size() > LAYOUT_FILE_LIMIT) {
    loaded.read_error = "larger than a layout file can be (1 MiB)";
    return loaded;
  }
  const std::string text(bytes.begin(), bytes.end());
  loaded.file = layout_file_parse(text, loaded.name);
  return loaded;
}

std::string layout_cli_errors_text(const layout_cli_loaded& loaded) {
  std::string text;
  for (const layout_file_error& e : loaded.file.errors)
    text += layout_file_error_text(loaded.name, e) + "\n";
  return text;
}

size_t layout_cli_warnings(const layout_cli_loaded& loaded) {
  size_t n = 0;
  for (const layout_file_error& e : loaded.file.errors) n += e.warning ? 1 : 0;
  return n;
}

nlohmann::ordered_json layout_cli_errors_json(const layout_cli_loaded& loaded, bool werror) {
  if (!loaded.read_error.empty()) return {{"file", loaded.name}, {"read_error", loaded.read_error}};
  check_result result;
  for (const layout_file_error& e : loaded.file.errors) {
    check_diag d;
    d.error = !e.warning;
    d.finding = "layout-file";
    d.line = e.line;
    d.column = e.column;
    d.message = e.message;
    result.diags.push_back(std::move(d));
  }
  result.warnings = layout_cli_warnings(loaded);
  result.errors = result.diags.size() - result.warnings;
  nlohmann::ordered_json file = check_report_json(loaded.name, result, werror);
  // A layout file is no script: it fills no script memory.
  file.erase("memory");
  return file;
}
