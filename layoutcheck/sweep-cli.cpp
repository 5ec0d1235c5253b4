// The sweep on layoutcheck's command line: its options, and the sweep of one
// checked script with its report.
#include "layoutcheck/sweep-cli.h"

#include <CLI/CLI.hpp>
#include <string_view>

#include "layoutcheck/cli-number.h"
#include "report/sweep-report.h"
#include "session/session.h"

// Takes "5-9" as seeds 5 to 9, both included, and "7" as 7 to 7. `options` is changed only after
// both numbers and their order have passed, so a failed parse leaves it as it was.
std::string sweep_parse_seeds(const std::string& text, sweep_options& options) {
  // The value is held to SWEEP_SEED_MAX while still 64 bits wide, before it is narrowed, so a
  // large number is refused instead of wrapping to a small seed.
  auto number = [](std::string_view s, uint32_t& out) {
    uint64_t v = 0;
    if (!cli_number_parse(std::string(s), 0, SWEEP_SEED_MAX, v)) return false;
    out = static_cast<uint32_t>(v);
    return true;
  };
  const size_t dash = text.find('-');
  uint32_t from = 0, to = 0;
  const std::string_view all(text);
  // Without a dash the whole text is parsed twice, once into each end of the range. With one, the
  // text is split at the first dash.
  const bool ok = dash == std::string::npos ? number(all, from) && number(all, to)
                                            : number(all.substr(0, dash), from) && number(all.substr(dash + 1), to);
  if (!ok)
    return "--seeds takes FROM-TO or one seed, with seeds 0 to " + std::to_string(SWEEP_SEED_MAX) + ": '" + text +
           "'";
  if (from > to) return "--seeds: " + std::to_string(from) + " is above " + std::to_string(to);
  options.seed_from = from;
  options.seed_to = to;
  return "";
}

void sweep_cli_add_options(CLI::App& app, sweep_cli_options& opts) {
  app.add_option("--homes", opts.homes,
                 "Home visits that end each seed's run, as layoutrun -h (default 2)")
      ->type_name("H")
      ->check(cli_number_validator("H", SESSION_HOMES.low, SESSION_HOMES.high));
  // The only option here stored as raw text without a validator; sweep_cli_options_check parses it
  // once the command line is read.
  app.add_option("--seeds", opts.seeds, "Run only seeds FROM to TO (0-65534, the default, is every run)")
      ->type_name("FROM-TO");
  app.add_option("--jobs", opts.jobs, "Threads for the sweep (default or 0: one per core)")
      ->type_name("N")
      ->check(cli_number_validator("N", 0, SWEEP_JOBS_MAX));
  // The default shown in the help is taken from a fresh sweep_options, so the text follows that
  // value when it changes.
  app.add_option("--max-steps", opts.max_steps,
                 "Steps a run may take to come home, stop or prove a loop (default " +
                     std::to_string(sweep_options{}.max_steps) + ")")
      ->type_name("N")
      ->check(cli_number_validator("N", 1, UINT32_MAX - 1));
  app.add_flag("--no-run", opts.no_run, "Only check the scripts; run no seed");
}

// Starts from the defaults, so without --seeds the default range stays. On an error the other
// settings have not been copied, and `out` must not be used for a sweep.
std::string sweep_cli_options_check(const sweep_cli_options& opts, sweep_options& out) {
  out = sweep_options{};
  if (!opts.seeds.empty()) {
    std::string error = sweep_parse_seeds(opts.seeds, out);
    if (!error.empty()) return error;
  }
  out.homes = opts.homes;
  out.jobs = opts.jobs;
  out.max_steps = opts.max_steps;
  return "";
}

// Works on a copy because the progress callback has to be set and the caller's options are const.
sweep_result sweep_cli_run(const std::string& file, const std::string& image, const sweep_options& options) {
  sweep_options o = options;
  // Both ends belong to the range, hence the 1: seeds 5 to 9 make 5 runs.
  sweep_progress progress(file, o.seed_to - o.seed_from + 1);
  // The callback refers to the local `progress`, which outlives the sweep_run call that uses it.
  o.progress = [&progress](uint32_t done) { progress.update(done); };
  sweep_result r = sweep_run(reinterpret_cast<const uint8_t*>(image.data()), image.size(), o);
  progress.end();
  return r;
}
