// --timeline SEED FILE.svg on layoutcheck's command line: the picture of one
// seed's run written to a file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace CLI {
class App;
}

struct layout_desc;

struct timeline_cli_options {
  std::vector<std::string> values;  // SEED and FILE as given; empty when not given
  uint32_t seed = 0;
  std::string path;
  bool given() const { return !values.empty(); }
};

void timeline_cli_add_option(CLI::App& app, timeline_cli_options& opts);

// The rules with the other options, once the command line is read: "" when
// they hold, else what is wrong. The seed and the file are taken from the
// values; a file that exists is refused. Written as in the script guide's
// example with the script between the seed and the file
// (--timeline 7 SCRIPT FILE.svg), the script and the picture are told
// apart by the picture's .svg ending.
std::string timeline_cli_check(timeline_cli_options& opts, std::vector<std::string>& scripts,
                               bool json, bool other_reports);

// Runs the seed of the script (checked, without errors) and writes its
// picture, on the layout's model when `layout` is given. Returns the exit
// status: 0 the run came home, 1 it did not, 2 the file could not be written
// (reported on standard error).
int timeline_cli_write(const timeline_cli_options& opts, const std::string& name,
                       const std::string& image, int32_t homes, uint64_t max_steps,
                       const layout_desc* layout);
