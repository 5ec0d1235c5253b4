// layoutcheck's outputs beyond the diagnostics.
#include "layoutcheck/report.h"

#include <CLI/CLI.hpp>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <system_error>

#include "report/cfg-dot.h"
#include "layoutcheck/cli-number.h"
#include "report/explain.h"
#include "session/layout-parts.h"
#include "report/lcov.h"
#include "layoutcheck/out-file.h"
#include "session/script-lines.h"
#include "session/session.h"
#include "platform/platform.h"

namespace {

// Looks at the name itself, not at what a link points to, so a dangling link counts as existing. A
// status that cannot be read counts as absent and is left for the write to report.
bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() !=
             std::filesystem::file_type::not_found &&
         !ec;
}

std::string file_error(const std::string& path, int error) {
  return "cannot write " + path + ": " + std::strerror(error);
}

}  // namespace

void report_add_options(CLI::App& app, report_options& opts) {
  // A callback rather than a plain variable, because `explain_seed` starts at 0: the separate flag
  // tells a given seed from none.
  app.add_option_function<uint32_t>(
         "--explain",
         [&opts](const uint32_t& seed) {
           opts.explain = true;
           opts.explain_seed = seed;
         },
         "Print one seed's run as layoutrun -r SEED does, each random draw shown where it happens")
      ->type_name("SEED")
      ->check(cli_number_validator("SEED", SESSION_SEEDS.low, SESSION_SEEDS.high));
  app.add_option("--lcov", opts.lcov_path,
                 "Write what the seeds ran as an lcov tracefile (for genhtml)")
      ->type_name("FILE");
  app.add_option("--dot", opts.dot_path,
                 "Write the script's control-flow graph, with what the seeds ran, for Graphviz")
      ->type_name("FILE");
}

// Tests the combinations first and the file system last, and returns the first broken rule. Later
// tests lean on earlier ones, so their order matters.
std::string report_check_options(const report_options& opts, size_t scripts, bool no_run,
                                 bool json) {
  const bool files = !opts.lcov_path.empty() || !opts.dot_path.empty();
  if (opts.explain && scripts != 1) return "--explain takes exactly one script";
  if (opts.explain && files) return "--explain cannot go with --lcov or --dot";
  if (opts.explain && no_run) return "--explain runs the script, which --no-run leaves out";
  if (opts.explain && json) return "--explain prints a trace, which --json cannot hold";
  if (no_run && files) return "--lcov and --dot report the sweep, which --no-run leaves out";
  if (!opts.dot_path.empty() && scripts != 1) return "--dot takes exactly one script";
  // Compares the paths as written, so two spellings of one file are not caught here. The test for
  // empty keeps two absent options from counting as equal.
  if (!opts.lcov_path.empty() && opts.lcov_path == opts.dot_path) {
    return opts.lcov_path == "-" ? "--lcov and --dot cannot both write to standard output ('-')"
                                 : "--lcov and --dot name the same file";
  }
  // Both paths being "-" was refused above, so just one of them can be "-" here and the message
  // names the right option.
  if (json && report_uses_stdout(opts)) {
    return std::string(opts.lcov_path == "-" ? "--lcov" : "--dot") +
           " - writes to standard output, which the JSON report needs; give it a file";
  }
  // An early refusal, so that a long sweep is not run for a file that cannot be written.
  // out_file_write still refuses a name that appears in the meantime.
  for (const std::string* path : {&opts.lcov_path, &opts.dot_path}) {
    if (!path->empty() && *path != "-" && exists(*path)) return file_error(*path, EEXIST);
  }
  return "";
}

bool report_uses_stdout(const report_options& opts) { return opts.lcov_path == "-" || opts.dot_path == "-"; }

int report_explain(const report_options& opts, const std::string& image, int32_t homes,
                   uint64_t max_steps, const layout_desc* layout, std::ostream& out) {
  explain_options options{opts.explain_seed, homes, max_steps};
  // Declared outside the `if` because `options` keeps pointers into them, which must stay valid
  // until explain_run returns. Without a layout both stay empty.
  std::optional<layout_model> model;
  std::optional<layout_parts> parts;
  if (layout != nullptr) {
    model.emplace(*layout);
    parts.emplace(*layout);
    options.layout = &*model;
    options.parts = &*parts;
  }
  explain_end end = explain_run(image, options, out);
  // Any end other than home gives 1, whatever the cause.
  return end == explain_end::home ? 0 : 1;
}

void report_add_sweep(const report_options& opts, const std::string& path, const std::string& image,
                      const sweep_result& sweep, report_files& files) {
  // Returns before the script is read again when neither file was asked for.
  if (opts.lcov_path.empty() && opts.dot_path.empty()) return;
  script_lines lines;
  std::string error;
  // The sweep ran only because the script passed its checks.
  if (!script_lines_read(image, lines, error)) return;
  if (!opts.lcov_path.empty()) {
    // genhtml opens the script by this name, from wherever it is run.
    std::error_code ec;
    // "-" is replaced before the path is made absolute, since it would otherwise become a file
    // name in the current directory. The overload with `ec` reports a failure without throwing.
    std::string source = path == "-" ? "<stdin>" : std::filesystem::absolute(path, ec).string();
    std::ostringstream text;
    lcov_write(lines, sweep, source, text);
    // Appended, so the records of several scripts follow one another in a single tracefile, in the
    // order the scripts are added.
    files.lcov += text.str();
  }
  if (!opts.dot_path.empty()) {
    // The graph's title needs only the file name, unlike the lcov record, which needs a path that
    // can be opened.
    std::string title = path == "-" ? "<stdin>" : std::filesystem::path(path).filename().string();
    std::ostringstream text;
    cfg_dot_write(lines, sweep, title, text);
    files.dot += text.str();
  }
}

// Called once after the last script was added. A failure on the first file does not keep the
// second from being tried, and the messages are joined by a line feed with none at the end.
std::string report_write_files(const report_options& opts, const report_files& files) {
  if (opts.lcov_path.empty() && opts.dot_path.empty()) return "";
  // From here on an interrupt removes what is not yet published and ends the
  // program as the signal says; before, it ends the program as usual.
  platform_signals_init();
  std::string errors;
  if (!opts.lcov_path.empty()) {
    if (int e = out_file_write(opts.lcov_path, files.lcov)) errors += file_error(opts.lcov_path, e);
  }
  if (!opts.dot_path.empty()) {
    if (int e = out_file_write(opts.dot_path, files.dot)) {
      errors += (errors.empty() ? "" : "\n") + file_error(opts.dot_path, e);
    }
  }
  // Checked after both writes and before the errors are returned: once a signal has come, the
  // program ends by it and the gathered messages are not passed on.
  if (int signal = platform_signal_caught()) platform_signal_exit(signal);
  return errors;
}
