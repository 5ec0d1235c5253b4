// The language server's commands: layoutcheck's own reports (the sweep's
// text report, --explain, --timeline and --dot) of an open script.
#include "lsp/lsp-commands.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>

#include "report/cfg-dot.h"
#include "check/check-report.h"
#include "report/explain.h"
#include "lsp/lsp-protocol.h"
#include "lsp/lsp-sweep.h"
#include "session/layout-parts.h"
#include "session/script-lines.h"
#include "session/session.h"
#include "report/sweep-report.h"
#include "report/timeline.h"

namespace {

using json = nlohmann::json;

struct command_info {
  const char* name;
  bool takes_seed;
};

const command_info commands[] = {
    {"layoutcheck.sweep", false},
    {"layoutcheck.explain", true},
    {"layoutcheck.timeline", true},
    {"layoutcheck.graph", false},
};

const command_info& info_of(const std::string& command) {
  for (const command_info& c : commands) {
    if (command == c.name) return c;
  }
  throw lsp_command_error(LSP_INVALID_PARAMS, "unknown command: " + command);
}

// The seed argument, in the range of layoutrun's -r (as the command line's
// --explain and --timeline take it): a number, or its digits as a string.
uint32_t seed_of(const std::string& command, const json& arguments) {
  const std::string wrong = "the seed must be a whole number from " + std::to_string(SESSION_SEEDS.low) + " to " +
                            std::to_string(SESSION_SEEDS.high);
  if (arguments.size() < 2) throw lsp_command_error(LSP_INVALID_PARAMS, command + " takes a seed");
  const json& seed = arguments[1];
  uint64_t value = 0;
  if (seed.is_number_unsigned()) {
    value = seed.get<uint64_t>();
  } else if (seed.is_string()) {
    const std::string& text = seed.get_ref<const std::string&>();
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
      throw lsp_command_error(LSP_INVALID_PARAMS, wrong);
    value = std::stoull(text);
  } else {
    throw lsp_command_error(LSP_INVALID_PARAMS, wrong);
  }
  if (value > SESSION_SEEDS.high) throw lsp_command_error(LSP_INVALID_PARAMS, wrong);
  return static_cast<uint32_t>(value);
}

std::string file_name(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

const sweep_result& swept(lsp_command_script& script) {
  if (!script.sweep) {
    const std::atomic<bool> never{false};
    script.sweep = lsp_sweep_run(script.image, never, script.layout.get());
  }
  return *script.sweep;
}

// The report `layoutcheck FILE` prints: the checks' diagnostics, then (for a
// script without errors) the sweep's summary, findings and coverage.
std::string sweep_text(lsp_command_script& script) {
  std::string text = check_report_text(script.path, script.check, false);
  if (script.check.errors != 0) return text;
  const sweep_result& r = swept(script);
  check_result found;
  const report_layout* layout = script.report.get();
  found.diags = sweep_report_diagnostics(script.path, script.image, r, sweep_options{}.max_steps, layout);
  for (const check_diag& d : found.diags) ++(d.error ? found.errors : found.warnings);
  return text +
         sweep_report_summary(script.path, r, script.check.memory_used, script.check.memory_size, layout) +
         check_report_text(script.path, found, false) +
         sweep_report_details(script.path, script.image, r, layout);
}

// One seed's run on this thread drives the layout's model while it lasts:
// the thread goes on to check scripts that may have none.
class layout_attached {
 public:
  explicit layout_attached(const layout_model* model) { layout_model_attach(model); }
  ~layout_attached() { layout_model_attach(nullptr); }
  layout_attached(const layout_attached&) = delete;
  layout_attached& operator=(const layout_attached&) = delete;
};

}  // namespace

std::vector<std::string> lsp_command_names() {
  std::vector<std::string> names;
  for (const command_info& c : commands) names.emplace_back(c.name);
  return names;
}

std::string lsp_command_uri(const std::string& command, const json& arguments) {
  info_of(command);
  if (!arguments.is_array() || arguments.empty() || !arguments[0].is_string())
    throw lsp_command_error(LSP_INVALID_PARAMS, command + " takes the script's URI first");
  return arguments[0].get<std::string>();
}

json lsp_command_run(const std::string& command, const json& arguments,
                     lsp_command_script& script) {
  const command_info& info = info_of(command);
  const uint32_t seed = info.takes_seed ? seed_of(command, arguments) : 0;
  const std::string name = file_name(script.path);
  if (command == "layoutcheck.sweep")
    return {{"title", "Every seed of " + name}, {"kind", "text"}, {"text", sweep_text(script)}};
  // One seed's run, or the graph of what every seed ran, needs a script that loads.
  if (script.check.errors != 0) {
    throw lsp_command_error(LSP_REQUEST_FAILED,
                            name + " has errors: fix them, and its seeds can run");
  }
  const sweep_options defaults;
  if (command == "layoutcheck.explain") {
    std::ostringstream out;
    const layout_attached layout(script.layout.get());
    explain_run(script.image, {seed, defaults.homes, defaults.max_steps}, out);
    return {{"title", "Seed " + std::to_string(seed) + " of " + name + " explained"},
            {"kind", "text"},
            {"text", out.str()}};
  }
  if (command == "layoutcheck.timeline") {
    timeline_options options;
    options.seed = seed;
    options.homes = defaults.homes;
    // The run attaches the layout's model itself, and the picture runs on its clock.
    options.layout = script.layout.get();
    const std::optional<layout_parts> parts =
        script.layout ? std::optional<layout_parts>(script.layout->desc()) : std::nullopt;
    const timeline_run_result run = timeline_run(script.image, options);
    return {{"title", "Seed " + std::to_string(seed) + " of " + name},
            {"kind", "svg"},
            {"text", timeline_svg(run, name, parts ? &*parts : nullptr)}};
  }
  // layoutcheck.graph
  const sweep_result& r = swept(script);
  script_lines lines;
  std::string error;
  if (!script_lines_read(script.image, lines, error)) throw lsp_command_error(LSP_REQUEST_FAILED, error);
  std::ostringstream out;
  cfg_dot_write(lines, r, name, out);
  return {{"title", "Graph of " + name}, {"kind", "dot"}, {"text", out.str()}};
}
