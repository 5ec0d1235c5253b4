// tonetool: the command line, and the dispatch to the commands that look
// into sound images, play them out, take them apart, find loops in sounds
// and cut looping sounds into the three parts of a repeat image.
#include "tonetool/tonetool.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "failure/failure.h"
#include "platform/platform.h"
#include "tonetool/tone-error.h"
#include "tonetool/tone-info.h"
#include "tonetool/tone-loops.h"
#include "tonetool/tone-play.h"
#include "tonetool/tone-split.h"
#include "version.h"

namespace {

int tonetool_run(int argc, char** argv) {
  platform_stdio_binary();
  platform_signals_init();
  CLI::App app{"tonetool - looks into, plays and cuts sound EEPROM images", "tonetool"};
  app.set_version_flag("--version", "tonetool " TOOLS_VERSION);
  app.require_subcommand(1);

  std::vector<std::string> image_paths;
  bool json = false;
  auto* info = app.add_subcommand("info", "Check images and measure their parts and seams");
  info->add_option("IMAGE", image_paths, "Sound images")->required();
  info->add_flag("--json", json, "Print the report as JSON");
  std::string eeprom_text;
  info->add_option("--eeprom", eeprom_text,
                   "SIZE: check that each image fits the sound EEPROM (24LC256, 32KiB, 256Kbit)");

  std::string image_path;
  std::vector<std::string> outputs;
  auto* unpack = app.add_subcommand("unpack", "Write an image's parts as WAV files");
  unpack->add_option("IMAGE", image_path, "Sound image")->required();
  unpack->add_option("WAV", outputs, "One WAV (one-shot) or START REPEAT END (repeat)")
      ->required()
      ->expected(1, 3);

  std::string play_output;
  uint32_t loops = 3;
  auto* play = app.add_subcommand("play", "Write what the player plays as one WAV file");
  play->add_option("IMAGE", image_path, "Sound image")->required();
  play->add_option("WAV", play_output, "Output WAV file")->required();
  play->add_option("--loops", loops, "Times the repeat part is played (default 3)");

  std::string input_path;
  split_options split_opts;
  auto* split = app.add_subcommand("split", "Cut a looping WAV into start, repeat and end");
  split->add_option("WAV", input_path, "8-bit mono 8000 Hz WAV with a loop")->required();
  split->add_option("PARTS", outputs, "START REPEAT END output WAV files")->required()->expected(3);
  split->add_option("--loop", split_opts.loop_text,
                    "FROM:TO: the repeat part, in samples or seconds (\"1.5s\"), TO excluded; "
                    "with --auto, where to look");
  split->add_flag("--snap", split_opts.snap,
                  "Move loop points onto rising midpoint crossings nearby where the seam gets better");
  split->add_flag("--auto", split_opts.automatic,
                  "Cut at the best loop found (within --loop, or in the whole sound)");
  split->add_option("--crossfade", split_opts.crossfade_text,
                    "N or Nms: blend the repeat part's last N samples into the sound before it");
  split->add_option("--min", split_opts.min_text,
                    "With --auto: shortest loop, samples, or ms or s (default 800)");
  split->add_option("--max", split_opts.max_text,
                    "With --auto: longest loop (default: the whole range)");

  loops_options loops_opts;
  auto* find = app.add_subcommand("loops", "Rank the loops a sound offers");
  find->add_option("SOUND", input_path, "8-bit mono 8000 Hz WAV, or an image (its repeat part)")
      ->required();
  find->add_option("--min", loops_opts.min_text, "Shortest loop: samples, or ms or s (default 800)");
  find->add_option("--max", loops_opts.max_text, "Longest loop (default: the whole sound)");
  find->add_option("--count", loops_opts.count, "How many loops to list (default 5)")
      ->check(CLI::Range(1, 1000));
  find->add_flag("--json", loops_opts.json, "Print the ranking as JSON");

  // CLI11 reports an unknown subcommand as a missing one; name it instead.
  bool known = argc < 2 || argv[1][0] == '-';
  for (const CLI::App* sub : app.get_subcommands({})) {
    known = known || sub->get_name() == argv[1];
  }
  if (!known) {
    std::fprintf(stderr,
                 "tonetool: unknown subcommand '%s' (info, unpack, play, split, loops)\n"
                 "Run with --help for more information.\n",
                 argv[1]);
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  int status = 0;
  if (*info) {
    status = tone_info(image_paths, json, eeprom_text);
  } else if (*unpack) {
    status = tone_unpack(image_path, outputs);
  } else if (*play) {
    status = tone_play(image_path, play_output, loops);
  } else if (*split) {
    status = tone_split(input_path, outputs, split_opts);
  } else if (*find) {
    status = tone_loops(input_path, loops_opts);
  }
  if (std::fflush(stdout) != 0 && status == 0) {
    std::fprintf(stderr, "tonetool: cannot write to standard output\n");
    status = 1;
  }
  return status;
}

}  // namespace

int tonetool_main(int argc, char** argv) {
  // The one place a run's failure is reported: a command's own (tool_fail),
  // or whatever else escapes it (memory running out, above all) as
  // "tonetool: error: ..." and status 1. The unwinding has discarded the
  // outputs not yet published.
  int status = 0;
  try {
    status = tonetool_run(argc, argv);
  } catch (...) {
    status = failure_report("tonetool: error: ", 1);
  }
  // Interrupted before every output was published: the outputs are gone
  // (the handler removed them, the unwinding closed them); end as the
  // signal says. One caught after publication changes nothing.
  if (status != 0 && platform_signal_caught() != 0) {
    std::fflush(stdout);
    platform_signal_exit(platform_signal_caught());
  }
  return status;
}
