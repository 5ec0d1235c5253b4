// --plan FILE.svg on layoutcheck's command line.
#include "layoutcheck/plan-cli.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "layoutcheck/out-file.h"
#include "platform/platform.h"
#include "report/plan-svg.h"

void plan_cli_add_option(CLI::App& app, plan_cli_options& opts) {
  app.add_option("--plan", opts.path,
                 "Draw the track plan of the --layout file as SVG, every part named (no script needed)")
      ->type_name("FILE.svg");
}

// The first broken rule is the one reported. The test for an existing file comes last, after the
// rules that need no file system.
std::string plan_cli_check(const plan_cli_options& opts, bool layout_given, bool scripts,
                           bool json, bool lsp) {
  if (!opts.given()) return "";
  if (lsp) return "--lsp takes no --plan";
  if (!layout_given) return "--plan draws the layout of --layout FILE, which is not given";
  if (opts.path == "-" && (scripts || json))
    return "--plan - writes the picture to standard output, which the report of a script or "
           "--json would share";
  // symlink_status does not follow links, so a dangling link also counts as an existing name. If
  // the status cannot be read, `ec` is set and the path passes here; the write then reports its
  // own error.
  std::error_code ec;
  if (opts.path != "-" &&
      std::filesystem::symlink_status(opts.path, ec).type() != std::filesystem::file_type::not_found &&
      !ec)
    return "cannot write " + opts.path + ": " + std::strerror(EEXIST);
  return "";
}

int plan_cli_write(const plan_cli_options& opts, const layout_cli_loaded& layout) {
  const layout_desc& desc = layout.file.desc;
  // The drawing gets a title from here only when the layout has no name of its own and came from a
  // file: "yards/north.txt" gives "north.txt".
  const std::string title = !desc.name.empty() || layout.name == "<stdin>"
                                ? std::string()
                                : std::filesystem::path(layout.name).filename().string();
  const std::string svg = plan_drawing(desc).svg(title);
  // An interrupt while the file is written removes what is not yet published.
  platform_signals_init();
  if (int e = out_file_write(opts.path, svg)) {
    std::fprintf(stderr, "layoutcheck: cannot write %s: %s\n", opts.path.c_str(), std::strerror(e));
    return 2;
  }
  // Reached only after the file was written: a signal that came too late to stop the write still
  // ends the program instead of returning 0.
  if (int signal = platform_signal_caught()) platform_signal_exit(signal);
  return 0;
}
