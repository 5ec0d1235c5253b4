// --timeline SEED FILE.svg on layoutcheck's command line.
#include "layoutcheck/timeline-cli.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "layoutcheck/cli-number.h"
#include "layoutcheck/out-file.h"
#include "report/timeline.h"
#include "session/layout-parts.h"
#include "session/session.h"
#include "platform/platform.h"

namespace {

// The test is case-sensitive and wants something before the ending: "a.svg" passes, ".svg" and
// "a.SVG" do not.
bool ends_with_svg(const std::string& path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".svg") == 0;
}

// symlink_status does not follow links, so a dangling link counts as existing too. A status that
// cannot be read counts as not existing, which leaves the failure to the write itself.
bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() !=
             std::filesystem::file_type::not_found &&
         !ec;
}

}  // namespace

void timeline_cli_add_option(CLI::App& app, timeline_cli_options& opts) {
  // One use takes two words and no more, so in --timeline 7 SCRIPT FILE.svg the third word is left
  // over for the script list, where timeline_cli_check finds it.
  app.add_option(
         "--timeline", opts.values,
         "Write a picture of one seed's run as SVG: motor, tracks, turnouts, accessories, stays")
      ->type_size(2)
      ->expected(1)
      ->allow_extra_args(false)
      ->type_name("SEED FILE.svg");
}

std::string timeline_cli_check(timeline_cli_options& opts, std::vector<std::string>& scripts,
                               bool json, bool other_reports) {
  if (!opts.given()) return "";
  if (opts.values.size() != 2)
    return "--timeline takes a seed and a file name: --timeline SEED FILE.svg";
  uint64_t seed = 0;
  if (!cli_number_parse(opts.values[0], SESSION_SEEDS.low, SESSION_SEEDS.high, seed))
    return "--timeline: " + cli_number_error("SEED", opts.values[0], SESSION_SEEDS.low, SESSION_SEEDS.high);
  // The parser works in 64 bits; the cast loses nothing as long as SESSION_SEEDS.high fits in 32.
  opts.seed = static_cast<uint32_t>(seed);
  opts.path = opts.values[1];
  // A lone "-" passes here and skips the existence test further down; a longer word with a leading
  // dash is not accepted as a file name.
  if (opts.path.size() > 1 && opts.path[0] == '-')
    return "--timeline takes a seed and a file name: --timeline SEED FILE.svg";
  // Swapped before the existence test, so that test looks at the picture and not at the script.
  // The count comes first because scripts[0] is read.
  if (scripts.size() == 1 && !ends_with_svg(opts.path) && ends_with_svg(scripts[0])) {
    std::swap(opts.path, scripts[0]);
  }
  if (scripts.size() != 1) return "--timeline takes exactly one script";
  if (json) return "--timeline writes a picture, which --json cannot hold";
  if (other_reports) return "--timeline cannot go with --explain, --lcov, --dot or --no-run";
  if (opts.path != "-" && exists(opts.path))
    return "cannot write " + opts.path + ": " + std::strerror(EEXIST);
  return "";
}

int timeline_cli_write(const timeline_cli_options& opts, const std::string& name,
                       const std::string& image, int32_t homes, uint64_t max_steps,
                       const layout_desc* layout) {
  timeline_options options;
  options.seed = opts.seed;
  options.homes = homes;
  options.max_steps = max_steps;
  // options.layout points into model, so model has to outlive timeline_run. Without a layout both
  // stay empty and the pointer keeps its default.
  std::optional<layout_model> model;
  std::optional<layout_parts> parts;
  if (layout != nullptr) {
    model.emplace(*layout);
    parts.emplace(*layout);
    options.layout = &*model;
  }
  const timeline_run_result run = timeline_run(image, options);
  const std::string title =
      name == "<stdin>" ? name : std::filesystem::path(name).filename().string();
  // An interrupt while the file is written removes what is not yet published.
  platform_signals_init();
  if (int e = out_file_write(opts.path, timeline_svg(run, title, parts ? &*parts : nullptr))) {
    std::fprintf(stderr, "layoutcheck: cannot write %s: %s\n", opts.path.c_str(), std::strerror(e));
    return 2;
  }
  if (int signal = platform_signal_caught()) platform_signal_exit(signal);
  return run.end == timeline_end::home ? 0 : 1;
}
