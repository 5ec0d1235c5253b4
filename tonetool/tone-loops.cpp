// tonetool loops: ranks the loops a sound offers, for cutting a repeat part.
#include "tonetool/tone-loops.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tonetool/loop-search.h"
#include "tonetool/tone-error.h"
#include "tonetool/tone-files.h"
#include "tonetool/tone-split.h"

namespace {

// Opens a sound, has loop_search rank the loops in it and prints them as JSON or as a table.
// open_sound tells an image from a WAV file by its first bytes and reduces both to a file, an
// offset and a sample count, so that tone_loops handles them alike. Loop points count from the
// sound's first sample, not from the start of the file. A poor best loop only adds a note; finding
// no loop at all is the error that returns 1.
constexpr double SAMPLES_PER_SECOND = 8000.0;

// The sound to search: where its samples lie in which file, and what it is.
struct loop_sound {
  // Holds the open file only for an image; for a WAV file open_sound closes it and sets fd to -1.
  input_file file;
  sound_wav wav;  // holds the file when the sound is a WAV file's
  uint64_t offset = 0;
  uint64_t n = 0;
  const char* what = "";  // "WAV file", "repeat part", "one-shot sound"
  // Relies on wav.file.fd staying negative when the sound comes from an image.
  const input_file& input() const { return wav.file.fd >= 0 ? wav.file : file; }
};

void open_sound(loop_sound& sound, const std::string& path) {
  input_open(sound.file, path);
  uint8_t head[3] = {};
  const int64_t got = platform_read_at(sound.file.fd, 0, head, sizeof head);
  // A failed read or a file of under three bytes also takes the WAV path below, which then has to
  // report it.
  if (got == 3 && head[0] == IMAGE_MAGIC[0] && head[1] == IMAGE_MAGIC[1] &&
      head[2] == IMAGE_MAGIC[2]) {
    const image_layout image = image_read(sound.file);
    if (image.fault != image_fault::none) tool_fail(1, path, image.message);
    // A repeat image keeps its parts in the order start, repeat, end, so index 1 is the one that
    // loops. A sample is one byte, so the part's size serves as the sample count.
    const image_part& part = image.part[image.type == IMAGE_REPEAT ? 1 : 0];
    sound.offset = part.address;
    sound.n = part.size;
    sound.what = image.type == IMAGE_REPEAT ? "repeat part" : "one-shot sound";
    return;
  }
  // The WAV reader gets the path and opens it itself, so this descriptor is given up first.
  platform_close(sound.file.fd);
  sound.file.fd = -1;
  sound_wav_open_repeat(sound.wav, path);
  sound.offset = sound.wav.layout.data_offset;
  sound.n = sound.wav.layout.data_size;
  sound.what = "WAV file";
}

// Both limits are inclusive, and split --auto words its score by the same ones.
const char* quality(double score) {
  return score >= LOOP_GOOD ? "good" : score >= LOOP_FAIR ? "fair" : "poor";
}

// Halves round away from zero. Adding 0.0 turns a negative zero into a plain one: -0.00001 at 4
// decimals would otherwise print as -0.0.
double rounded(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale + 0.0;
}

double seconds(uint64_t samples) { return static_cast<double>(samples) / SAMPLES_PER_SECOND; }

constexpr const char* NO_LOOP_NOTE =
    "the sound does not repeat itself (noise, or no steady part): no loop point matches; "
    "split --crossfade N hides the seam instead";
constexpr const char* BUZZ_NOTE =
    "these loops match at their points but are much shorter than the sound's own repeating "
    "structure: played round they buzz; allow longer loops (--max)";

// Why even the best loop is poor.
const char* poor_note(const std::vector<loop_candidate>& found) {
  // One buzzing candidate anywhere in the list is enough, even if the first is not one.
  const bool buzz = std::any_of(found.begin(), found.end(), [](const loop_candidate& c) { return c.buzz; });
  return buzz ? BUZZ_NOTE : NO_LOOP_NOTE;
}

}  // namespace

int tone_loops(const std::string& path, const loops_options& options) {
  loop_sound sound;
  open_sound(sound, path);
  const uint64_t n = sound.n;
  loop_bounds bounds;
  bounds.first = 0;
  bounds.last = n;
  // Empty texts give defaults: for 1000 samples, loops of 500 to 1000; from 1600 samples on, the
  // minimum stays at 800.
  tonetool_loop_lengths("loops", options.min_text, options.max_text, n, bounds);
  bounds.count = options.count;
  const std::vector<loop_candidate> found =
      loop_search(samples_of(sound.input(), sound.offset, n), bounds);

  if (options.json) {
    nlohmann::ordered_json json;
    json["file"] = path;
    json["sound"] = sound.what;
    json["samples"] = n;
    json["seconds"] = seconds(n);
    json["min_length"] = bounds.min_length;
    json["max_length"] = bounds.max_length;
    json["loops"] = nlohmann::ordered_json::array();
    for (const loop_candidate& c : found) {
      // A list made up only of string-keyed pairs becomes a JSON object. A candidate without a
      // period gets null for "periods", where the table shows "-".
      json["loops"].push_back({
          {"from", c.from},
          {"to", c.to},
          {"from_seconds", seconds(c.from)},
          {"to_seconds", seconds(c.to)},
          {"length", c.to - c.from},
          {"periods", c.period > 0 ? nlohmann::ordered_json(rounded(static_cast<double>(c.to - c.from) / c.period, 2))
                                   : nlohmann::ordered_json()},
          {"step", c.seam.step},
          {"typical", rounded(c.seam.typical, 1)},
          {"score", rounded(c.score, 4)},
          {"quality", quality(c.score)},
      });
    }
    // The list is best first, so a poor first entry means that all are poor.
    if (!found.empty() && found[0].score < LOOP_FAIR) json["note"] = poor_note(found);
    std::printf("%s\n", json.dump(2).c_str());
  } else {
    std::printf("%s: %s, %" PRIu64 " samples, %.6f s; loops of %" PRIu64 " to %" PRIu64
                " samples, best first\n",
                path.c_str(), sound.what, n, seconds(n), bounds.min_length, bounds.max_length);
    if (!found.empty()) {
      std::printf("     from:to                    seconds     length  periods  step  typical   score\n");
    }
    int rank = 1;
    for (const loop_candidate& c : found) {
      const std::string points = text_format("%" PRIu64 ":%" PRIu64, c.from, c.to);
      const std::string times = text_format("%.4fs:%.4fs", seconds(c.from), seconds(c.to));
      const std::string periods =
          c.period > 0 ? text_format("%.2f", static_cast<double>(c.to - c.from) / c.period) : "-";
      std::printf("%3d  %-17s  %17s  %9" PRIu64 "  %7s  %4d  %7.1f  %.4f %s%s\n", rank++,
                  points.c_str(), times.c_str(), c.to - c.from, periods.c_str(), c.seam.step,
                  c.seam.typical, c.score, quality(c.score), c.seam.flagged ? " CLICK" : "");
    }
    if (!found.empty() && found[0].score < LOOP_FAIR) {
      std::printf("note: %s\n", poor_note(found));
    }
  }
  // Comes after either format, so --json still prints its object, with an empty "loops" array,
  // before the error.
  if (found.empty()) {
    // Empties stdout's buffer first, so that the error follows the report when both streams go to
    // one place.
    std::fflush(stdout);
    std::fprintf(stderr,
                 "%s: error: no loop of %" PRIu64 " to %" PRIu64
                 " samples fits in the %s (%" PRIu64 " samples; a loop starts at least %" PRIu64 " in)\n",
                 path.c_str(), bounds.min_length, bounds.max_length, sound.what, n, static_cast<uint64_t>(LOOP_WINDOW));
    return 1;
  }
  return 0;
}
