// tonetool split: cuts a looping WAV into the start, repeat and end parts of
// a repeat image.
#include "tonetool/tone-split.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tonetool/loop-search.h"
#include "tonetool/tone-error.h"
#include "tonetool/tone-files.h"
#include "tonetool/tone-stats.h"

namespace {

constexpr double SAMPLES_PER_SECOND = 8000.0;

// A sample count, or a time with an "s" or "ms" suffix rounded to the
// nearest sample.
std::optional<uint64_t> parse_amount(const std::string& word) {
  double unit = 0;  // samples per unit; 0 for a plain count
  std::string number = word;
  if (number.size() > 2 && number.compare(number.size() - 2, 2, "ms") == 0) {
    unit = SAMPLES_PER_SECOND / 1000;
    number.resize(number.size() - 2);
  } else if (!number.empty() && number.back() == 's') {
    unit = SAMPLES_PER_SECOND;
    number.pop_back();
  }
  if (number.empty()) return std::nullopt;
  size_t dots = 0;
  for (char c : number) {
    if (c == '.') {
      dots++;
    } else if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  if (unit == 0) {
    if (dots > 0 || number.size() > 10) return std::nullopt;
    return std::stoull(number);
  }
  if (dots > 1 || number == "." || number.size() > 16) return std::nullopt;
  // Read digit by digit, so "0.1s" is 800 samples exactly.
  const double value = std::strtod(number.c_str(), nullptr);
  return static_cast<uint64_t>(std::llround(value * unit));
}

// The loop seam: the loop's last samples, then its first ones again.
stats_seam loop_seam(const sound_wav& in, uint64_t from, uint64_t to) {
  const uint64_t reach = STATS_SEAM_WINDOW + 1;
  const auto tail = in.samples(to - from > reach ? to - reach : from, to);
  const auto head = in.samples(from, to - from > reach ? from + reach : to);
  return stats_measure_seam(tail.data(), tail.size(), head.data(), head.size());
}

// The rising crossing nearest to point, within STATS_SNAP_WINDOW.
std::optional<uint64_t> snap_point(const sound_wav& in, uint64_t point) {
  const uint64_t n = in.layout.data_size;
  const uint64_t first = point > STATS_SNAP_WINDOW + 1 ? point - STATS_SNAP_WINDOW - 1 : 0;
  const uint64_t last = point + STATS_SNAP_WINDOW + 1 < n ? point + STATS_SNAP_WINDOW + 1 : n;
  const auto window = in.samples(first, last);
  const auto found = stats_rising_crossing(window.data(), window.size(),
                                           static_cast<size_t>(point - first), STATS_SNAP_WINDOW);
  if (!found) return std::nullopt;
  return first + *found;
}

void print_loop(const char* what, uint64_t from, uint64_t to, const char* source,
                const stats_seam& seam) {
  std::printf("%s %" PRIu64 ":%" PRIu64 "%s: %" PRIu64 " samples, seam step %d (typical %.1f)%s\n",
              what, from, to, source, to - from, seam.step, seam.typical,
              seam.flagged ? " CLICK" : "");
}

// The loop of the file's smpl chunk, checked against the data.
tonetool_loop marked_loop(sound_wav& in, const std::string& path) {
  const uint64_t n = in.layout.data_size;
  wav_loop marker;
  switch (wav_find_loop(in.wav.get(), in.layout, &marker)) {
    case wav_loop_status::absent:
      tool_fail(1, path, "no loop marker (smpl chunk); give the loop with --loop FROM:TO");
    case wav_loop_status::malformed:
      tool_fail(1, path, "the smpl chunk is cut short or declares more loops than it holds");
    case wav_loop_status::interrupted:
      tool_fail_interrupted();
    case wav_loop_status::found:
      break;
  }
  if (marker.loops == 0) {
    tool_fail(1, path, "the smpl chunk holds no loop; give the loop with --loop FROM:TO");
  }
  if (marker.end < marker.start) {
    tool_fail(1, path,
              text_format("the smpl chunk's first loop, samples %" PRIu32 " to %" PRIu32
                          ", ends before it starts",
                          marker.start, marker.end));
  }
  if (marker.end >= n) {
    tool_fail(1, path,
              text_format("the smpl chunk's first loop, samples %" PRIu32 " to %" PRIu32
                          ", lies outside the data (%" PRIu64 " samples)",
                          marker.start, marker.end, n));
  }
  return {marker.start, uint64_t{marker.end} + 1};  // the chunk names the loop's last sample
}

// The best loop within the bounds.
tonetool_loop auto_loop(const sound_wav& in, const std::string& path, const tonetool_loop& bounds,
                        const split_options& options) {
  const uint64_t n = in.layout.data_size;
  loop_bounds search;
  search.first = bounds.from;
  search.last = bounds.to;
  tonetool_loop_lengths("split", options.min_text, options.max_text, bounds.to - bounds.from, search);
  search.count = 1;
  const auto found = loop_search(samples_of(in.file, in.layout.data_offset, n), search);
  if (found.empty()) {
    tool_fail(1, path,
              text_format("--auto: no loop fits in %" PRIu64 ":%" PRIu64
                          " (the loop starts at least %" PRIu64 " samples in and is at least %" PRIu64
                          " long)",
                          bounds.from, bounds.to, static_cast<uint64_t>(LOOP_WINDOW), search.min_length));
  }
  const loop_candidate& best = found[0];
  std::printf("--auto: best loop %" PRIu64 ":%" PRIu64 " of %" PRIu64 ":%" PRIu64
              ", score %.4f (%s)\n",
              best.from, best.to, bounds.from, bounds.to, best.score,
              best.score >= LOOP_GOOD ? "good" : best.score >= LOOP_FAIR ? "fair" : "poor");
  return {best.from, best.to};
}

// Moves the loop points to rising crossings nearby where that makes a
// better seam, never a worse one.
tonetool_loop snap_loop(const sound_wav& in, tonetool_loop loop) {
  const auto snapped_from = snap_point(in, loop.from);
  const auto snapped_to = snap_point(in, loop.to);
  for (const auto& [found, point] : {std::pair{snapped_from, loop.from}, {snapped_to, loop.to}}) {
    if (!found) {
      std::printf("no rising midpoint crossing within %" PRIu64 " samples of %" PRIu64
                  "; it stays\n",
                  static_cast<uint64_t>(STATS_SNAP_WINDOW), point);
    }
  }
  // The given loop, then each point moved alone, then both: the first with
  // the smallest seam step wins, so a point moves only for a better seam.
  const tonetool_loop tries[4] = {
      loop,
      {snapped_from.value_or(loop.from), loop.to},
      {loop.from, snapped_to.value_or(loop.to)},
      {snapped_from.value_or(loop.from), snapped_to.value_or(loop.to)},
  };
  tonetool_loop best = loop;
  stats_seam best_seam = loop_seam(in, loop.from, loop.to);
  for (const tonetool_loop& t : tries) {
    if (t.from >= t.to) continue;
    const stats_seam seam = loop_seam(in, t.from, t.to);
    if (seam.step < best_seam.step) {
      best = t;
      best_seam = seam;
    }
  }
  if (best.from == loop.from && best.to == loop.to) {
    const tonetool_loop& both = tries[3];
    if (both.from == loop.from && both.to == loop.to) {
      std::printf("kept %" PRIu64 ":%" PRIu64 ": %s (seam step %d)\n", loop.from, loop.to,
                  snapped_from || snapped_to ? "already on the nearest rising crossings"
                                             : "no crossing nearby to move to",
                  best_seam.step);
    } else {
      std::printf("kept %" PRIu64 ":%" PRIu64 ": its seam step %d is already the best; the "
                  "crossings nearby (%" PRIu64 ":%" PRIu64 ") give no smaller one\n",
                  loop.from, loop.to, best_seam.step, both.from, both.to);
    }
  } else {
    print_loop("snapped", best.from, best.to, "", best_seam);
  }
  return best;
}

// The repeat and end parts with the loop seam cross-faded over n samples:
// the repeat part's last n samples blend into the n before the loop, so
// that its end leads into its start; the end part's first samples blend
// from the loop's start back into the sound after the loop, so that the
// way out is as smooth as the way round. Only the blended samples are held;
// the rest of each part is the input's.
struct faded_parts {
  tonetool_loop loop;
  uint64_t total = 0;                // samples of the input
  std::vector<uint8_t> repeat_tail;  // the repeat part's last n samples
  std::vector<uint8_t> end_head;     // the end part's first min(n, its size) samples

  // Samples [a, b) of the repeat part as written.
  std::vector<uint8_t> repeat(const sound_wav& in, uint64_t a, uint64_t b) const {
    std::vector<uint8_t> out = in.samples(loop.from + a, loop.from + b);
    const uint64_t faded = loop.to - loop.from - repeat_tail.size();
    for (uint64_t k = std::max(a, faded); k < b; k++) out[k - a] = repeat_tail[k - faded];
    return out;
  }
  // The end part's first samples as written, up to `count`.
  std::vector<uint8_t> end(const sound_wav& in, uint64_t count) const {
    count = std::min(count, total - loop.to);
    std::vector<uint8_t> out = in.samples(loop.to, loop.to + count);
    std::copy_n(end_head.begin(), std::min<uint64_t>(count, end_head.size()), out.begin());
    return out;
  }
};

faded_parts crossfade(const sound_wav& in, const std::string& path, const tonetool_loop& loop,
                      uint64_t n) {
  const uint64_t total = in.layout.data_size;
  const uint64_t length = loop.to - loop.from;
  if (n == 0 || n > loop.from || n > length) {
    tool_fail(1, path,
              text_format("--crossfade %" PRIu64 ": must be 1 to %" PRIu64
                          " (no more than the samples before the loop, %" PRIu64 ", or in it, %" PRIu64 ")",
                          n, std::min(loop.from, length), loop.from, length));
  }
  const std::vector<uint8_t> before = in.samples(loop.from - n, loop.from);
  const uint64_t out = std::min<uint64_t>(n, total - loop.to);
  faded_parts parts{loop, total, in.samples(loop.to - n, loop.to), in.samples(loop.to, loop.to + out)};
  const std::vector<uint8_t> repeat_start = in.samples(loop.from, loop.from + out);
  auto blend = [](uint8_t a, uint8_t b, double w) {
    return static_cast<uint8_t>(std::lround((1 - w) * a + w * b));
  };
  for (uint64_t k = 0; k < n; k++) {
    const double w = static_cast<double>(k + 1) / static_cast<double>(n + 1);
    uint8_t& s = parts.repeat_tail[k];
    s = blend(s, before[k], w);
  }
  for (uint64_t k = 0; k < out; k++) {
    const double w = static_cast<double>(k + 1) / static_cast<double>(out + 1);
    uint8_t& s = parts.end_head[k];
    s = blend(repeat_start[k], s, w);
  }
  return parts;
}

stats_seam seam_between(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  return stats_measure_seam(before.data(), before.size(), after.data(), after.size());
}

}  // namespace

std::optional<tonetool_loop> tonetool_parse_loop(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const auto from = parse_amount(text.substr(0, colon));
  const auto to = parse_amount(text.substr(colon + 1));
  if (!from || !to) return std::nullopt;
  return tonetool_loop{*from, *to};
}

std::optional<uint64_t> tonetool_parse_length(const std::string& text) { return parse_amount(text); }

void tonetool_loop_lengths(const char* command, const std::string& min_text,
                           const std::string& max_text, uint64_t range, loop_bounds& bounds) {
  auto length = [](const char* option, const std::string& text, uint64_t otherwise) {
    if (text.empty()) return otherwise;
    const auto value = tonetool_parse_length(text);
    if (!value) {
      tool_fail(2, std::string(option) + " " + text,
                "expected a number of samples, or a time with an ms or s suffix");
    }
    return *value;
  };
  // A range of none or one sample then holds no loop of the default
  // lengths, as a range of two or three holds none.
  const uint64_t min_default = std::clamp<uint64_t>(range / 2, 1, 800);
  bounds.min_length = length("--min", min_text, min_default);
  bounds.max_length = length("--max", max_text, std::max(range, min_default));
  if (bounds.min_length == 0 || bounds.min_length > bounds.max_length) {
    tool_fail(2, command,
              text_format("--min (%" PRIu64 ") must be at least 1 and at most --max (%" PRIu64 ")",
                          bounds.min_length, bounds.max_length));
  }
}

int tone_split(const std::string& path, const std::vector<std::string>& outputs,
               const split_options& options) {
  std::optional<tonetool_loop> given;
  if (!options.loop_text.empty()) {
    given = tonetool_parse_loop(options.loop_text);
    if (!given) {
      tool_fail(2, "--loop " + options.loop_text,
                "expected FROM:TO, each a sample number or seconds with an s suffix");
    }
  }
  if (!options.automatic && (!options.min_text.empty() || !options.max_text.empty())) {
    tool_fail(2, options.min_text.empty() ? "--max" : "--min",
              "bounds the loop --auto looks for; give --auto too");
  }
  std::optional<uint64_t> fade;
  if (!options.crossfade_text.empty()) {
    fade = tonetool_parse_length(options.crossfade_text);
    if (!fade) {
      tool_fail(2, "--crossfade " + options.crossfade_text,
                "expected a number of samples, or milliseconds with an ms suffix");
    }
  }
  output_set set(outputs);
  sound_wav in;
  sound_wav_open_repeat(in, path);
  const uint64_t n = in.layout.data_size;

  if (given && !(given->from < given->to && given->to <= n)) {
    tool_fail(1, path,
              text_format("the loop %" PRIu64 ":%" PRIu64 " %s (%" PRIu64 " samples)", given->from,
                          given->to, given->from >= given->to ? "holds no sample" : "lies outside the data",
                          n));
  }
  tonetool_loop loop{};
  const char* source = " (--loop)";
  if (options.automatic) {
    loop = auto_loop(in, path, given.value_or(tonetool_loop{0, n}), options);
    source = " (--auto)";
  } else if (given) {
    loop = *given;
  } else {
    loop = marked_loop(in, path);
    source = " (smpl chunk)";
  }

  const stats_seam seam = loop_seam(in, loop.from, loop.to);
  print_loop("loop", loop.from, loop.to, source, seam);
  if (options.snap) {
    loop = snap_loop(in, loop);
  }

  const uint64_t data = in.layout.data_offset;
  auto write_plain = [&] {
    write_wav(set, 0, in.file, {{data, loop.from}});
    write_wav(set, 1, in.file, {{data + loop.from, loop.to - loop.from}});
    write_wav(set, 2, in.file, {{data + loop.to, n - loop.to}});
    set.publish();
  };
  if (!fade) {
    write_plain();
    return 0;
  }
  const faded_parts parts = crossfade(in, path, loop, *fade);
  const uint64_t length = loop.to - loop.from;
  const uint64_t reach = std::min<uint64_t>(STATS_SEAM_WINDOW + 1, length);
  const std::vector<uint8_t> repeat_head = parts.repeat(in, 0, reach);
  const std::vector<uint8_t> repeat_tail = parts.repeat(in, length - reach, length);
  const stats_seam loop_before = loop_seam(in, loop.from, loop.to);
  const stats_seam loop_after = seam_between(repeat_tail, repeat_head);
  if (loop_after.step >= loop_before.step) {
    // A seam that is already as smooth as the blend would make it is left
    // alone: a cross-fade never makes it worse.
    std::printf("crossfade %" PRIu64 " samples: not needed: seam step %d (typical %.1f) would be %d "
                "with it; cut without it\n",
                *fade, loop_before.step, loop_before.typical, loop_after.step);
    write_plain();
    return 0;
  }
  std::printf("crossfade %" PRIu64 " samples: seam step %d (typical %.1f) -> %d (typical %.1f)%s",
              *fade, loop_before.step, loop_before.typical, loop_after.step, loop_after.typical,
              loop_after.flagged ? " CLICK" : "");
  if (loop.to < n) {
    const auto original = in.samples(loop.to - 1, loop.to + 1);
    const stats_seam way_out = seam_between(repeat_tail, parts.end(in, STATS_SEAM_WINDOW + 1));
    std::printf("; repeat->end step %d -> %d", std::abs(original[0] - original[1]), way_out.step);
  }
  std::printf("\n");
  const uint64_t faded = parts.repeat_tail.size();
  const uint64_t out = parts.end_head.size();
  write_wav(set, 0, in.file, {{data, loop.from}});
  write_wav(set, 1, in.file,
            {{data + loop.from, length - faded}, {0, faded, 1, parts.repeat_tail.data()}});
  write_wav(set, 2, in.file,
            {{0, out, 1, parts.end_head.data()}, {data + loop.to + out, n - loop.to - out}});
  set.publish();
  return 0;
}
