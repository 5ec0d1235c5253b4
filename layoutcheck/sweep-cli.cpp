// The sweep on layoutcheck's command line: its options, and the sweep of one
// checked script with its report.
#include "layoutcheck/sweep-cli.h"

#include <CLI/CLI.hpp>

#include "layoutcheck/cli-number.h"
#include "layoutcheck/sweep-report.h"

void sweep_cli_add_options(CLI::App& app, sweep_cli_options& opts) {
  app.add_option("--homes", opts.homes,
                 "Home visits that end each seed's run, as layoutrun -h (default 2)")
      ->type_name("H")
      ->check(cli_number_validator("H", 1, INT32_MAX));
  app.add_option("--seeds", opts.seeds, "Run only seeds FROM to TO (0-65534, the default, is every run)")
      ->type_name("FROM-TO");
  app.add_option("--jobs", opts.jobs, "Threads for the sweep (default or 0: one per core)")
      ->type_name("N")
      ->check(cli_number_validator("N", 0, SWEEP_JOBS_MAX));
  app.add_option("--max-steps", opts.max_steps,
                 "Steps a run may take to come home, stop or prove a loop (default " +
                     std::to_string(sweep_options{}.max_steps) + ")")
      ->type_name("N")
      ->check(cli_number_validator("N", 1, UINT32_MAX - 1));
  app.add_flag("--no-run", opts.no_run, "Only check the scripts; run no seed");
}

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

sweep_result sweep_cli_run(const std::string& file, const std::string& image, const sweep_options& options) {
  sweep_options o = options;
  sweep_progress progress(file, o.seed_to - o.seed_from + 1);
  o.progress = [&progress](uint32_t done) { progress.update(done); };
  sweep_result r = sweep_run(reinterpret_cast<const uint8_t*>(image.data()), image.size(), o);
  progress.end();
  return r;
}
