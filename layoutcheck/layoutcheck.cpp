// layoutcheck: command line, the checks of each script and their report.
#include "layoutcheck/layoutcheck.h"

#include <CLI/CLI.hpp>
#include <atomic>
#include <cctype>
#include <new>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "failure/failure.h"
#include "check/check-io.h"
#include "check/check-layout.h"
#include "check/check-report.h"
#include "lsp/lsp-server.h"
#include "layoutcheck/sweep-cli.h"
#include "report/sweep-report.h"
#include "report/timeline.h"
#include "platform/platform.h"
#include "session/session.h"
#include "version.h"

namespace {

constexpr int EXIT_CLEAN = 0;
constexpr int EXIT_ERRORS = 1;
constexpr int EXIT_USAGE = 2;

// One byte past the script memory tells whether the text goes beyond it.
constexpr size_t READ_LIMIT = MEM_SIZE_DEFAULT + 1;

std::string warning_list() {
  std::string list;
  for (size_t i = 0; i < CHECK_WARNING_COUNT; ++i) {
    list += std::string(i ? ", " : "") + check_warning_name(static_cast<check_warning>(i));
  }
  return list;
}

size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

// The closest of the candidates, if it is close enough to be a typing slip
// or the start of only one of them.
std::string nearest(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  size_t best_distance = 3;
  int prefix_of = 0;
  for (const std::string& c : candidates) {
    if (word.size() > 2 && c.rfind(word, 0) == 0 && ++prefix_of == 1) best = c;
  }
  if (prefix_of == 1) return best;
  best.clear();
  for (const std::string& c : candidates) {
    size_t d = edit_distance(word, c);
    if (d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  return best;
}

// A bad command line: its message, a hint when there is one, and where help
// is, on its way to layoutcheck_main with status 2.
[[noreturn]] void usage_error(const std::string& message, const std::string& hint) {
  std::string text = "layoutcheck: " + message + "\n";
  if (!hint.empty()) text += "layoutcheck: " + hint + "\n";
  throw tool_failure(EXIT_USAGE, text + "Try 'layoutcheck --help' for more information.");
}

// -WNAME switches a warning on, -Wno-NAME off, -Werror is --werror.
bool apply_warning_switch(const std::string& value, check_options& opts, std::string& error) {
  if (value == "error") {
    opts.werror = true;
    return true;
  }
  const bool off = value.rfind("no-", 0) == 0;
  const std::string name = off ? value.substr(3) : value;
  check_warning w;
  if (!check_warning_by_name(name, w)) {
    std::vector<std::string> names;
    for (size_t i = 0; i < CHECK_WARNING_COUNT; ++i)
      names.push_back(check_warning_name(static_cast<check_warning>(i)));
    std::string guess = nearest(name, names);
    // Or the name's last words alone ("home" for "missing-home").
    for (const std::string& n : names) {
      if (guess.empty() && n.ends_with("-" + name)) guess = n;
    }
    error = "unknown warning '" + name + "' in -W" + value;
    if (!guess.empty()) error += "; did you mean '" + guess + "'?";
    return false;
  }
  opts.enabled[static_cast<size_t>(w)] = !off;
  return true;
}

// Drops the warnings switched off, and counts what is left.
void filter_warnings(check_result& r, const check_options& opts) {
  std::vector<check_diag> kept;
  r.errors = 0;
  r.warnings = 0;
  for (check_diag& d : r.diags) {
    if (!d.error && !opts.enabled[static_cast<size_t>(d.warning)]) continue;
    ++(d.error ? r.errors : r.warnings);
    kept.push_back(std::move(d));
  }
  r.diags = std::move(kept);
}

// Errors as the exit status and the report count them: warnings too under --werror.
size_t error_count(const check_result& r, const check_options& opts) {
  return r.errors + (opts.werror ? r.warnings : 0);
}

bool write_out(std::FILE* out, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

// What the checks of all scripts add up to.
struct run_totals {
  int status = EXIT_CLEAN;
  size_t errors = 0;
  size_t warnings = 0;
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  report_files outputs;  // --lcov and --dot, written once every script is done
};

// Set by SIGINT and SIGTERM (lock-free, so a handler may): a sweep under way
// stops soon, and the program ends as the signal says.
std::atomic<bool> interrupted{false};
std::atomic<int> interrupt_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void on_interrupt(int number) {
  interrupt_signal.store(number);
  interrupted.store(true);
}

// The command line into opts: -1 to go on, else the exit status to end with
// (help and version printed); a bad one throws (usage_error).
int parse_command_line(int argc, char** argv, check_options& opts) {
  for (bool& e : opts.enabled) e = true;
  std::vector<std::string> switches;
  // layoutrun's -h H is --homes H here: "-h 3 script.txt" must not pass as
  // a request for help that checks nothing.
  for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i) {
    const std::string arg = argv[i];
    const bool h = arg == "-h" || (arg.size() > 2 && arg[0] == '-' && arg[1] == 'h' &&
                                   std::isdigit(static_cast<unsigned char>(arg[2])));
    if (h && argc > 2) {
      usage_error("-h prints the help and takes nothing else: '" + arg + "' among other arguments",
                         "the home visits of each run are --homes H (layoutrun's -h H)");
    }
  }

  CLI::App app{
      "Checks layout scripts before they run: every error the controller's loading passes\n"
      "would stop at, and warnings for what they accept but is almost certainly a mistake.\n"
      "A script without errors then runs under every seed: the seeds that never come home,\n"
      "and what ran.",
      "layoutcheck"};
  app.set_version_flag("--version", "layoutcheck " TOOLS_VERSION,
                       "Print the version and exit");
  app.add_option("script", opts.scripts, "Script files to check; '-' reads standard input")
      ->type_name("SCRIPT");
  app.add_flag("--json", opts.json, "Print the diagnostics as JSON");
  app.add_flag("-q,--diagnostics-only", opts.diagnostics_only,
               "Print the diagnostics and their notes only, for an editor's error list");
  app.add_flag("--werror", opts.werror, "Count warnings as errors (exit status 1)");
  app.add_option("-W", switches,
                 "-Wno-NAME switches warning NAME off, -WNAME on again; -Werror is --werror.\n"
                 "Warnings: " +
                     warning_list())
      ->type_name("NAME")
      ->allow_extra_args(false);
  sweep_cli_add_options(app, opts.sweep);
  app.add_flag("--lsp", opts.lsp,
               "Serve an editor: a language server on standard input and output (no SCRIPT)");
  report_add_options(app, opts.report);
  timeline_cli_add_option(app, opts.timeline);
  layout_cli_add_option(app, opts.layout);
  plan_cli_add_option(app, opts.plan);
  app.footer(
      "Exit status: 0 no errors and every seed came home, 1 errors found or a seed that did\n"
      "not come home, 2 a bad command line, a file that cannot be read or a layout file with\n"
      "errors. See layoutcheck(1).");

  // The warning names, one a line, for the bash completion: a hidden command
  // that takes nothing else, kept out of CLI11's table so the help shows no
  // trace of it.
  if (argc == 2 && std::string(argv[1]) == "--list-warnings") {
    for (size_t i = 0; i < CHECK_WARNING_COUNT; ++i)
      std::printf("%s\n", check_warning_name(static_cast<check_warning>(i)));
    return EXIT_CLEAN;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ExtrasError&) {
    // Name the first unknown option, with the long option it is closest to.
    std::vector<std::string> known;
    for (const CLI::Option* o : app.get_options()) {
      for (const std::string& name : o->get_lnames()) known.push_back("--" + name);
    }
    for (const std::string& arg : app.remaining()) {
      if (arg.size() < 2 || arg[0] != '-') continue;
      std::string guess = nearest(arg.substr(0, arg.find('=')), known);
      usage_error("unknown option '" + arg + "'",
                         guess.empty() ? std::string() : "did you mean '" + guess + "'?");
    }
    usage_error("unexpected arguments", "");
  } catch (const CLI::ParseError& e) {
    usage_error(e.what(), "");
  }
  for (const std::string& s : switches) {
    std::string error;
    if (!apply_warning_switch(s, opts, error))
      usage_error(error, "warnings: " + warning_list());
  }
  if (std::string error = sweep_cli_options_check(opts.sweep, opts.seeds); !error.empty()) {
    usage_error(error, "");
  }
  if (std::string error = layout_cli_check(opts.layout, opts.scripts, opts.lsp); !error.empty()) {
    usage_error(error, "");
  }
  if (std::string error = plan_cli_check(opts.plan, opts.layout.given(), !opts.scripts.empty(),
                                         opts.json, opts.lsp);
      !error.empty()) {
    usage_error(error, "");
  }
  if (opts.lsp) {
    if (!opts.scripts.empty()) usage_error("--lsp takes no script: the editor sends them", "");
    return -1;
  }
  if (std::string error = timeline_cli_check(
          opts.timeline, opts.scripts, opts.json,
          opts.report.explain || !opts.report.lcov_path.empty() || !opts.report.dot_path.empty() ||
              opts.sweep.no_run);
      !error.empty()) {
    usage_error(error, "");
  }
  if (opts.plan.given() && opts.timeline.given() && opts.plan.path == opts.timeline.path)
    usage_error("--plan and --timeline cannot write the same file " + opts.plan.path, "");
  if (opts.scripts.empty() && !opts.plan.given())
    usage_error("no script given", "usage: layoutcheck [OPTION]... SCRIPT...");
  if (opts.diagnostics_only && opts.json)
    usage_error("--diagnostics-only is for the text report; --json always holds the diagnostics", "");
  if (opts.diagnostics_only && opts.report.explain)
    usage_error("--diagnostics-only cannot go with --explain, which prints a trace", "");
  if (std::string error = report_check_options(opts.report, opts.scripts.size(),
                                               opts.sweep.no_run, opts.json);
      !error.empty()) {
    usage_error(error, "");
  }
  return -1;
}

// What the sweep of one script adds to its report.
struct sweep_part {
  bool ran = false;
  check_result found;  // its errors and warnings
  std::string summary, details;
  nlohmann::ordered_json json;
};

// Runs every seed of a script that passed its checks. A sweep that cannot be
// completed, on any of its threads, ends the run with status 2 and no report:
// its failure goes on to layoutcheck_main with the script's name.
// `layout`: the train every seed drives, under --layout (else nullptr).
sweep_part sweep_one(const std::string& name, const std::string& replay_path, const std::string& image,
                     const check_result& checked, const check_options& opts, const layout_model* layout,
                     run_totals& totals) {
  sweep_part part;
  try {
    // What the reports say of the layout, read before the sweep takes the engine.
    std::unique_ptr<report_layout> words;
    if (layout != nullptr)
      words = std::make_unique<report_layout>(report_layout_read(opts.layout.path, layout->desc(), image));
    sweep_options seeds = opts.seeds;
    seeds.layout = layout;
    sweep_result result = sweep_cli_run(name, image, seeds);
    part.found.diags = sweep_report_diagnostics(replay_path, image, result, opts.seeds.max_steps, words.get());
    filter_warnings(part.found, opts);
    part.summary = sweep_report_summary(name, result, checked.memory_used, checked.memory_size, words.get());
    if (opts.json) {
      part.json = sweep_report_json(replay_path, result, opts.seeds.max_steps, words.get());
    } else if (!opts.diagnostics_only) {
      part.details = sweep_report_details(name, image, result, words.get());
    }
    report_add_sweep(opts.report, replay_path == "SCRIPT" ? "-" : replay_path, image, result,
                     layout != nullptr ? &layout->desc() : nullptr, totals.outputs);
    // Every seed that does not come home is an error above; this only guards
    // the exit status against the two ever parting.
    if (!sweep_all_home(result) && totals.status == EXIT_CLEAN) totals.status = EXIT_ERRORS;
    part.ran = true;
  } catch (const sweep_stopped&) {
    std::fprintf(stderr, "layoutcheck: %s: interrupted: the sweep was stopped before it was done\n",
                 name.c_str());
    platform_signal_exit(interrupt_signal.load());
  } catch (...) {
    std::string storage;
    const std::string& what = failure_text(storage);
    throw tool_failure(EXIT_USAGE, "layoutcheck: " + name + ": cannot run every seed: " + what);
  }
  return part;
}

// Checks one script and prints its report to `out`, or keeps it for the JSON
// report; false when the report cannot be written.
// `layout` is the layout file's description under --layout, else nullptr.
bool check_one(const std::string& path, const check_options& opts, const layout_desc* layout,
               run_totals& totals, std::FILE* out) {
  const std::string name = path == "-" ? "<stdin>" : path;
  std::vector<uint8_t> bytes;
  std::string read_error;
  if (!check_read_file(path, READ_LIMIT, bytes, read_error)) {
    std::fprintf(stderr, "layoutcheck: cannot read %s: %s\n", name.c_str(), read_error.c_str());
    if (opts.json) totals.files.push_back({{"file", name}, {"read_error", read_error}});
    totals.status = EXIT_USAGE;
    return true;
  }
  check_result result = check_script(bytes.data(), bytes.size());
  filter_warnings(result, opts);
  const std::string image(bytes.begin(), bytes.end());
  // A script the controller would load is then compared with its layout:
  // what it names that the layout lacks are errors before its warnings.
  if (layout != nullptr && result.errors == 0) {
    std::vector<check_diag> missing = check_layout(image, *layout);
    result.errors += missing.size();
    result.diags.insert(result.diags.begin(), std::make_move_iterator(missing.begin()),
                        std::make_move_iterator(missing.end()));
  }
  const std::string replay_path = path == "-" ? "SCRIPT" : path;
  // A script that passes its checks runs under every seed (or the one explained).
  const bool passed = error_count(result, opts) == 0;
  // The checks' diagnostics come out before a sweep starts.
  if (!opts.json && !write_out(out, check_report_text(name, result, opts.werror))) return false;
  sweep_part sweep;
  if (passed && !opts.sweep.no_run && !opts.report.explain && !opts.timeline.given()) {
    const std::unique_ptr<layout_model> model =
        layout != nullptr ? std::make_unique<layout_model>(*layout) : nullptr;
    sweep = sweep_one(name, replay_path, image, result, opts, model.get(), totals);
  }

  // The sweep's findings are diagnostics like the checks': one list, one count.
  check_result all = result;
  all.errors += sweep.found.errors;
  all.warnings += sweep.found.warnings;
  all.diags.insert(all.diags.end(), sweep.found.diags.begin(), sweep.found.diags.end());
  const size_t errors = error_count(all, opts);
  totals.errors += errors;
  totals.warnings += opts.werror ? 0 : all.warnings;
  if (errors != 0 && totals.status == EXIT_CLEAN) totals.status = EXIT_ERRORS;

  if (opts.json) {
    nlohmann::ordered_json file = check_report_json(name, all, opts.werror);
    if (sweep.ran) file["sweep"] = std::move(sweep.json);
    totals.files.push_back(std::move(file));
    return true;
  }
  if (sweep.ran) {
    const std::string text = (opts.diagnostics_only ? "" : sweep.summary) +
                             check_report_text(name, sweep.found, opts.werror) + sweep.details;
    if (!write_out(out, text)) return false;
  }
  if (opts.timeline.given() && passed) {
    // One seed's picture in place of every seed's run, once the checks pass.
    const uint64_t max_steps =
        std::min<uint64_t>(opts.sweep.max_steps, timeline_options{}.max_steps);
    const int status = timeline_cli_write(opts.timeline, name, image, opts.sweep.homes, max_steps, layout);
    if (status != EXIT_CLEAN && (totals.status == EXIT_CLEAN || status == EXIT_USAGE))
      totals.status = status;
    return true;
  }
  if (opts.report.explain && passed) {
    // One seed's run in place of every seed's, once the checks pass.
    std::fflush(out);
    const int status = report_explain(opts.report, image, opts.sweep.homes, opts.sweep.max_steps, layout, std::cout);
    std::cout.flush();
    if (status != EXIT_CLEAN && totals.status == EXIT_CLEAN) totals.status = status;
    return !std::cout.fail();
  }
  return true;
}

}  // namespace

namespace {

int layoutcheck_run(int argc, char** argv) {
  platform_stdio_binary();
  check_options opts;
  if (int status = parse_command_line(argc, argv, opts); status >= 0) return status;
  if (opts.lsp) return lsp_server_main();

  platform_catch_interrupts(&on_interrupt);
  opts.seeds.cancel = &interrupted;
  run_totals totals;
  // A report file written to standard output has it to itself: the report
  // then goes to standard error (--json cannot; the command line refuses it).
  std::FILE* out = report_uses_stdout(opts.report) ? stderr : stdout;
  // The layout file comes first: a script cannot be compared with a layout
  // that cannot be read, so its errors end the run with status 2.
  layout_cli_loaded layout;
  if (opts.layout.given()) {
    layout = layout_cli_load(opts.layout.path);
    if (!layout.read_error.empty()) {
      std::fprintf(stderr, "layoutcheck: cannot read %s: %s\n", layout.name.c_str(),
                   layout.read_error.c_str());
    } else if (!opts.json && !write_out(out, layout_cli_errors_text(layout))) {
      return EXIT_USAGE;
    }
    if (!layout.ok()) {
      if (opts.json) {
        totals.files.push_back(layout_cli_errors_json(layout, opts.werror));
        totals.warnings = layout_cli_warnings(layout);
        totals.errors = layout.file.errors.size() - totals.warnings;
      }
      totals.status = EXIT_USAGE;
    } else if (const size_t warnings = layout_cli_warnings(layout); warnings != 0) {
      // The file's warnings are reported and the checks go on, with the
      // status a script's warnings give.
      if (opts.json) totals.files.push_back(layout_cli_errors_json(layout, opts.werror));
      (opts.werror ? totals.errors : totals.warnings) += warnings;
      if (opts.werror) totals.status = EXIT_ERRORS;
    }
  }
  const layout_desc* layout_given = opts.layout.given() ? &layout.file.desc : nullptr;
  const bool layout_usable = !opts.layout.given() || layout.ok();
  if (opts.plan.given() && layout.ok()) {
    if (int status = plan_cli_write(opts.plan, layout); status != 0) return status;
  }
  for (const std::string& path : opts.scripts) {
    if (!layout_usable) break;
    if (!check_one(path, opts, layout_given, totals, out)) break;
    if (interrupted.load()) platform_signal_exit(interrupt_signal.load());
  }
  if (opts.json) {
    nlohmann::ordered_json report;
    report["files"] = std::move(totals.files);
    report["errors"] = totals.errors;
    report["warnings"] = totals.warnings;
    write_out(out, report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
  }
  if (std::fflush(out) != 0 || std::ferror(out)) {
    if (out == stdout) std::fprintf(stderr, "layoutcheck: cannot write to standard output\n");
    return EXIT_USAGE;
  }
  if (std::string error = report_write_files(opts.report, totals.outputs); !error.empty()) {
    std::fprintf(stderr, "layoutcheck: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  return totals.status;
}

}  // namespace

int layoutcheck_main(int argc, char** argv) {
  // The one place a failure is reported: a bad command line, a sweep that
  // could not be completed, or whatever else escapes the run (memory running
  // out while a script is read or a report is built) ends it with status 2.
  try {
    return layoutcheck_run(argc, argv);
  } catch (...) {
    return failure_report("layoutcheck: ", EXIT_USAGE);
  }
}
