// The report of a sweep: text in the form of the checker's diagnostics, JSON,
// and the progress line of a long sweep.
#include "report/sweep-report.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string_view>
#include <vector>

#include "session/script-parts.h"
#include "session/session.h"
#include "report/shell-quote.h"
#include "report/sweep-findings.h"
#include "platform/platform.h"

namespace {

// The statement letter of a line kind the reader records, 0 for none.
char statement_letter(uint8_t kind) {
  const script_statement* s = script_statement_of_kind(kind);
  return s != nullptr ? s->letter : 0;
}

const char* kind_name(uint8_t kind) {
  switch (kind) {
    case SCRIPT_END: return "end";
    case SCRIPT_COMMENT: return "comment";
    case SCRIPT_LABEL: return "label";
    case 0: return "none";
    default: return statement_letter(kind) != 0 ? "statement" : "none";
  }
}

// The script's lines as the reader takes them apart, without their line ends.
std::vector<std::string_view> split_lines(const std::string& image) {
  const std::vector<uint32_t> starts = session_line_starts(image);
  const std::string_view all(image);
  std::vector<std::string_view> lines{std::string_view()};
  for (size_t line = 1; line < starts.size(); ++line) {
    const size_t from = std::min<size_t>(starts[line], all.size());
    size_t to = std::min<size_t>(line + 1 < starts.size() ? starts[line + 1] : all.size(), all.size());
    while (to > from && mem_is_line_end(static_cast<uint8_t>(all[to - 1]))) --to;
    lines.push_back(all.substr(from, to - from));
  }
  return lines;
}

// The column of a statement's letter (1-based), or 1.
size_t statement_column(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && mem_is_space(static_cast<uint8_t>(text[i]))) ++i;
  return i < text.size() ? column_of(static_cast<uint32_t>(i), 0) : 1;
}

// A run that stops (a fatal error) is replayed by layoutrun itself.
// The start of a report line: the script's name, or nothing for a script
// without one (the page's).
std::string named(const std::string& file) { return file.empty() ? "" : file + ": "; }

std::string replay(const std::string& path, uint32_t seed, int32_t homes) {
  return "layoutrun -r " + std::to_string(seed) + " -h " + std::to_string(homes) + " " + shell_quote(path);
}

// A run that does not come home is replayed by --explain, which stops where
// its state repeats or at the step budget; layoutrun would run on for ever.
std::string replay_explained(const std::string& path, uint32_t seed, int32_t homes, uint64_t max_steps) {
  std::string command = "layoutcheck --explain " + std::to_string(seed);
  if (homes != sweep_options{}.homes) command += " --homes " + std::to_string(homes);
  if (max_steps != sweep_options{}.max_steps) command += " --max-steps " + std::to_string(max_steps);
  return command + " " + shell_quote(path);
}

// The replay of a seed as the sweep ran it: on its layout when it had one
// (layoutrun knows no layout, so even a run that ends is replayed by
// --explain there), else as replay and replay_explained choose.
std::string replay_as_swept(const std::string& path, uint32_t seed, int32_t homes, uint64_t max_steps, bool ends,
                            const report_layout* layout) {
  if (layout != nullptr) return layout_replay(*layout, path, seed, homes, max_steps);
  return ends ? replay(path, seed, homes) : replay_explained(path, seed, homes, max_steps);
}

std::string seed_list(const std::vector<uint32_t>& seeds, uint32_t count) {
  std::string text;
  for (size_t i = 0; i < seeds.size(); ++i) {
    if (i != 0) text += ", ";
    text += std::to_string(seeds[i]);
  }
  if (count > seeds.size()) text += ", ...";
  return text;
}

std::string dist_text(const sweep_dist& d) {
  return "min " + std::to_string(d.min) + ", median " + std::to_string(d.median) + ", 99th percentile " +
         std::to_string(d.p99) + ", max " + std::to_string(d.max);
}

std::string range_text(uint64_t least, uint64_t most) {
  return least == most ? std::to_string(least) : std::to_string(least) + " to " + std::to_string(most);
}

// Loops through the same lines are one loop to the user, whatever the
// states they repeat: their seeds add up, and a turn's steps and draws
// become ranges. In the order of their first seeds.
struct report_loop {
  std::vector<uint16_t> lines;
  uint64_t steps_min = 0, steps_max = 0, draws_min = 0, draws_max = 0;
  uint32_t seeds = 0, first_seed = SWEEP_NONE;
};

std::vector<report_loop> merged_loops(const sweep_result& r) {
  std::vector<report_loop> merged;
  for (const sweep_loop& l : r.loops) {
    if (l.lines.empty()) continue;
    auto m = std::find_if(merged.begin(), merged.end(), [&](const report_loop& x) { return x.lines == l.lines; });
    if (m == merged.end()) {
      merged.push_back({l.lines, l.steps, l.steps, l.draws, l.draws, l.seeds, l.first_seed});
      continue;
    }
    m->steps_min = std::min(m->steps_min, l.steps);
    m->steps_max = std::max(m->steps_max, l.steps);
    m->draws_min = std::min(m->draws_min, l.draws);
    m->draws_max = std::max(m->draws_max, l.draws);
    m->seeds += l.seeds;
    m->first_seed = std::min(m->first_seed, l.first_seed);
  }
  return merged;
}

// One turn of a loop in the user's terms. A loop that draws can only come
// back to its state once the random source has gone through its whole
// sequence: what it draws then comes round again, turn after turn.
std::string turn_text(const report_loop& l) {
  std::string text = "each turn of the loop takes " + range_text(l.steps_min, l.steps_max) + " steps and draws ";
  if (l.draws_max == 0) return text + "no random number";
  text += range_text(l.draws_min, l.draws_max) + " random numbers";
  if (l.draws_min % RANDOM_PERIOD16 == 0 && l.draws_max % RANDOM_PERIOD16 == 0)
    text += ", so the random sequence itself repeats";
  return text;
}

nlohmann::ordered_json dist_json(const sweep_dist& d) {
  if (d.n == 0) return nullptr;
  return {{"count", d.n}, {"min", d.min}, {"median", d.median}, {"p99", d.p99}, {"max", d.max}};
}

nlohmann::ordered_json seed_or_null(uint32_t seed) {
  return seed == SWEEP_NONE ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(seed);
}

// How long a home-to-home cycle takes on the layout, in seconds.
std::string cycle_time_text(const sweep_dist& ms) {
  if (ms.n == 0) return "no run completes a home-to-home cycle on the layout";
  return "a home-to-home cycle on the layout takes min " + layout_seconds(ms.min) + ", median " +
         layout_seconds(ms.median) + ", max " + layout_seconds(ms.max);
}

// Seconds as JSON numbers: milliseconds / 1000, exact to the millisecond.
nlohmann::ordered_json seconds_json(const sweep_dist& ms) {
  if (ms.n == 0) return nullptr;
  auto s = [](uint64_t v) { return static_cast<double>(v) / 1000.0; };
  return {{"count", ms.n}, {"min", s(ms.min)}, {"median", s(ms.median)}, {"p99", s(ms.p99)}, {"max", s(ms.max)}};
}

uint32_t seeds_swept(const sweep_result& r) { return r.seed_to >= r.seed_from ? r.seed_to - r.seed_from + 1 : 0; }

// The layout's findings in the JSON report: the faults, then the sensor
// jumps it decides, each with its part by kind, number and name.
nlohmann::ordered_json layout_findings_json(const std::string& path, const sweep_result& r, uint64_t max_steps,
                                            const report_layout& layout) {
  auto part_json = [&](const layout_finding_words& w, int number) {
    if (!w.has_part) return nlohmann::ordered_json(nullptr);
    return nlohmann::ordered_json{{"kind", layout_part_word(w.part)},
                                  {"number", number},
                                  {"name", layout.parts.name(w.part, number)}};
  };
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const sweep_layout_finding& f : r.layout_findings) {
    if (!layout_event_is_fault(f.kind)) continue;
    const layout_finding_words w = layout_finding_of(layout, f);
    out.push_back({{"line", f.line}, {"finding", w.id}, {"severity", w.error ? "error" : "warning"},
                   {"part", part_json(w, f.id)}, {"seeds", f.seeds}, {"first_seed", f.first_seed},
                   {"message", w.message}, {"replay", layout_replay(layout, path, f.first_seed, r.homes, max_steps)}});
  }
  for (const layout_sensor_jump& j : layout_sensor_jumps(layout, r)) {
    const layout_finding_words w = layout_sensor_jump_words(layout, j);
    out.push_back({{"line", j.line}, {"finding", w.id}, {"severity", "warning"}, {"part", part_json(w, j.sensor)},
                   {"seeds", j.seeds}, {"first_seed", j.first_seed}, {"message", w.message},
                   {"replay", layout_replay(layout, path, j.first_seed, r.homes, max_steps)}});
  }
  std::stable_sort(out.begin(), out.end(), [](const nlohmann::ordered_json& a, const nlohmann::ordered_json& b) {
    return a["line"].get<uint32_t>() < b["line"].get<uint32_t>();
  });
  return out;
}

}  // namespace

bool sweep_all_home(const sweep_result& r) {
  return r.count[static_cast<int>(sweep_class::home)] == seeds_swept(r);
}

std::string sweep_report_replay(const std::string& path, uint32_t seed, int32_t homes, uint64_t max_steps,
                                bool ends) {
  return ends ? replay(path, seed, homes) : replay_explained(path, seed, homes, max_steps);
}

std::vector<check_diag> sweep_report_diagnostics(const std::string& file_path, const std::string& image,
                                                 const sweep_result& r, uint64_t max_steps,
                                                 const report_layout* layout) {
  const std::vector<std::string_view> text = split_lines(image);
  auto column = [&](size_t line) {
    return static_cast<uint32_t>(statement_column(line < text.size() ? text[line] : std::string_view()));
  };
  auto diag = [](uint32_t line, uint32_t col, std::string message) {
    check_diag d;
    d.line = line;
    d.column = col;
    d.message = std::move(message);
    return d;
  };
  const uint32_t total = seeds_swept(r);
  std::vector<check_diag> errors, warnings;

  // The faults the train met on the layout, by line: they come first, since
  // a train that cannot go on is also a run that never comes home.
  if (layout != nullptr) {
    for (const sweep_layout_finding& f : r.layout_findings) {
      if (!layout_event_is_fault(f.kind)) continue;
      const layout_finding_words w = layout_finding_of(*layout, f);
      check_diag d = diag(f.line, column(f.line),
                          w.message + " (" + std::to_string(f.seeds) + " of " + std::to_string(total) +
                              " seeds, the first seed " + std::to_string(f.first_seed) + ")");
      d.error = true;
      d.finding = w.id;
      d.hint = w.hint;
      d.notes.push_back({f.line, column(f.line),
                         "replay: " + layout_replay(*layout, file_path, f.first_seed, r.homes, max_steps), true});
      errors.push_back(std::move(d));
    }
  }

  // Seeds that never come home: one error for each loop, at its first line.
  const int never = static_cast<int>(sweep_class::never_home);
  std::vector<report_loop> loops = merged_loops(r);
  std::stable_sort(loops.begin(), loops.end(),
                   [](const report_loop& a, const report_loop& b) { return a.lines.front() < b.lines.front(); });
  for (const report_loop& l : loops) {
    const uint32_t first_line = l.lines.front();
    check_diag d = diag(first_line, column(first_line),
                        std::to_string(l.seeds) + " of " + std::to_string(total) +
                            " seeds never come home: they go round lines " + sweep_line_ranges(l.lines) +
                            " for ever, with no home visit (" + turn_text(l) + ")");
    d.error = true;
    d.finding = "never-home";
    if (l.lines.back() > first_line) d.end_line = l.lines.back();
    d.notes.push_back({first_line, column(first_line),
                       "replay: " + replay_as_swept(file_path, l.first_seed, r.homes, max_steps, false, layout),
                       true});
    errors.push_back(std::move(d));
  }
  if (!errors.empty()) {
    errors.back().notes.push_back(
        {0, 0, "smallest seeds that never come home: " + seed_list(r.smallest[never], r.count[never])});
  }

  // Seeds that stop at a fatal error, by line.
  const int fatal = static_cast<int>(sweep_class::fatal);
  for (const sweep_fatal& f : r.fatals) {
    check_diag d = diag(f.line, 1,
                        std::to_string(f.seeds) + " seeds stop with INTERNAL ERROR at line " +
                            std::to_string(f.line) + ": the run goes past the end of the script");
    d.error = true;
    d.finding = "internal-error";
    d.notes.push_back(
        {f.line, 1, "replay: " + replay_as_swept(file_path, f.first_seed, r.homes, max_steps, true, layout), true});
    errors.push_back(std::move(d));
  }
  if (r.count[fatal] != 0 && !r.fatals.empty()) {
    errors.back().notes.push_back(
        {0, 0, "smallest seeds that stop with a fatal error: " + seed_list(r.smallest[fatal], r.count[fatal])});
  }

  // Seeds the step budget cut short: no line to name.
  const int budget = static_cast<int>(sweep_class::budget);
  if (r.count[budget] != 0) {
    check_diag d = diag(0, 0,
                        std::to_string(r.count[budget]) +
                            " seeds used up the step budget without coming home, stopping or proving a loop; "
                            "smallest: " +
                            seed_list(r.smallest[budget], r.count[budget]));
    d.error = true;
    d.finding = "step-budget";
    d.notes.push_back(
        {0, 0,
         "replay: " + replay_as_swept(file_path, r.smallest[budget].front(), r.homes, max_steps, false, layout),
         true});
    d.hint = "--max-steps raises the budget";
    errors.push_back(std::move(d));
  }

  // What ran (sweep_findings, as the language server gives it); a sensor
  // jump the layout decides says why, in place of the jump's own words.
  const std::vector<layout_sensor_jump> decided =
      layout != nullptr ? layout_sensor_jumps(*layout, r) : std::vector<layout_sensor_jump>();
  for (const sweep_finding& f : sweep_findings(r)) {
    check_diag d = diag(f.line, column(f.line), f.message);
    d.warning = f.warning;
    if (f.last_line > f.line) d.end_line = f.last_line;
    const bool jump = f.warning == check_warning::jump_never_taken || f.warning == check_warning::jump_always_taken;
    auto by_layout = std::find_if(decided.begin(), decided.end(),
                                  [&](const layout_sensor_jump& j) { return jump && j.line == f.line; });
    if (by_layout != decided.end()) {
      const layout_finding_words w = layout_sensor_jump_words(*layout, *by_layout);
      d.message = w.message;
      d.finding = w.id;
      d.hint = w.hint;
      d.notes.push_back({f.line, column(f.line),
                         "replay: " + layout_replay(*layout, file_path, by_layout->first_seed, r.homes, max_steps),
                         true});
    }
    warnings.push_back(std::move(d));
  }
  std::stable_sort(warnings.begin(), warnings.end(),
                   [](const check_diag& a, const check_diag& b) { return a.line < b.line; });
  std::move(warnings.begin(), warnings.end(), std::back_inserter(errors));
  return errors;
}

std::string sweep_report_summary(const std::string& file, const sweep_result& r, uint32_t memory_used,
                                 uint32_t memory_size, const report_layout* layout) {
  std::string out = named(file) + "sweep of seeds " + std::to_string(r.seed_from) + "-" + std::to_string(r.seed_to) +
                    " (" + std::to_string(seeds_swept(r)) + " runs of " + std::to_string(r.homes) +
                    " home visits each): ";
  for (int c = 0; c < SWEEP_CLASSES; ++c) {
    out += (c ? ", " : "") + std::to_string(r.count[c]) + " " + sweep_class_name(static_cast<sweep_class>(c));
  }
  // Whole percent, rounded down: 100% only when the memory is full.
  const uint64_t percent = memory_size != 0 ? uint64_t{memory_used} * 100 / memory_size : 0;
  out += "; the script fills " + std::to_string(memory_used) + " of the " + std::to_string(memory_size) +
         " bytes of script memory (" + std::to_string(percent) + "%)";
  if (layout != nullptr) out += "; " + cycle_time_text(r.cycle_ms);
  return out + "\n";
}

std::string sweep_report_details(const std::string& file, const std::string& image, const sweep_result& r,
                                 const report_layout* layout) {
  const std::vector<std::string_view> text = split_lines(image);
  auto line_text = [&](size_t line) { return line < text.size() ? text[line] : std::string_view(); };
  std::string out;
  // Run lengths count only the runs that came home: the others have no end.
  if (r.run_lines.n != 0) {
    out += named(file) + "trace lines per run, over the " + std::to_string(r.run_lines.n) +
           " runs that came home: " + dist_text(r.run_lines) + "\n";
    out += named(file) + "steps per run, over the same runs: " + dist_text(r.run_steps) + "\n";
  }
  if (r.cycle_lines.n != 0) {
    out += named(file) + "trace lines per home-to-home cycle, over the " + std::to_string(r.cycle_lines.n) +
           " cycles of all runs: " + dist_text(r.cycle_lines) + "\n";
    out += named(file) + "steps per home-to-home cycle, over the same cycles: " + dist_text(r.cycle_steps) + "\n";
  }
  if (r.run_lines.n != 0 || r.cycle_lines.n != 0 || !r.loops.empty()) {
    out += named(file) + "a step is one turn of the controller's main loop\n";
  }

  // Coverage, line by line: seeds that ran it and the first of them. A
  // jump's figures go on a line of their own, clear of any text after ';'.
  const uint32_t total = seeds_swept(r);
  out += named(file) + "lines run, in seeds of " + std::to_string(total) + " (first seed):\n";
  size_t j = 0;
  for (size_t line = 1; line < r.line_kind.size(); ++line) {
    if (statement_letter(r.line_kind[line]) == 0 && r.line_kind[line] != SCRIPT_LABEL) continue;
    char row[96];
    if (r.line_seeds[line] == 0) {
      std::snprintf(row, sizeof row, "%6zu %7s %7s  ", line, "-", "");
    } else {
      std::snprintf(row, sizeof row, "%6zu %7u %7s  ", line, r.line_seeds[line],
                    ("(" + std::to_string(r.line_first_seed[line]) + ")").c_str());
    }
    out += row;
    out += std::string(line_text(line));
    if (layout != nullptr) {
      const std::string parts = layout_line_parts(*layout, static_cast<uint16_t>(line));
      if (!parts.empty()) out += "  [" + parts + "]";
    }
    out += "\n";
    while (j < r.jumps.size() && r.jumps[j].line < line) ++j;
    if (j < r.jumps.size() && r.jumps[j].line == line) {
      const sweep_jump& jp = r.jumps[j];
      out += std::string(25, ' ') + "jumps in " + std::to_string(jp.taken) +
             (jp.taken ? " (" + std::to_string(jp.first_taken) + ")" : "") + ", goes on in " +
             std::to_string(jp.not_taken) + (jp.not_taken ? " (" + std::to_string(jp.first_not_taken) + ")" : "") +
             "\n";
    }
  }
  return out;
}

nlohmann::ordered_json sweep_report_json(const std::string& path, const sweep_result& r, uint64_t max_steps,
                                         const report_layout* layout) {
  nlohmann::ordered_json j;
  j["seeds"] = {{"from", r.seed_from}, {"to", r.seed_to}, {"count", seeds_swept(r)}};
  j["homes"] = r.homes;
  nlohmann::ordered_json classes;
  const char* keys[SWEEP_CLASSES] = {"home", "never_home", "fatal", "budget"};
  for (int c = 0; c < SWEEP_CLASSES; ++c) {
    nlohmann::ordered_json k = {{"count", r.count[c]}, {"smallest", r.smallest[c]}};
    if (c != 0 && !r.smallest[c].empty()) {
      const uint32_t seed = r.smallest[c].front();
      k["replay"] =
          replay_as_swept(path, seed, r.homes, max_steps, c == static_cast<int>(sweep_class::fatal), layout);
    }
    classes[keys[c]] = std::move(k);
  }
  j["classes"] = std::move(classes);
  nlohmann::ordered_json loops = nlohmann::ordered_json::array();
  for (const report_loop& l : merged_loops(r)) {
    loops.push_back({{"lines", l.lines}, {"steps", l.steps_min}, {"steps_max", l.steps_max},
                     {"draws", l.draws_min}, {"draws_max", l.draws_max}, {"seeds", l.seeds},
                     {"first_seed", l.first_seed},
                     {"replay", replay_as_swept(path, l.first_seed, r.homes, max_steps, false, layout)}});
  }
  j["loops"] = std::move(loops);
  nlohmann::ordered_json fatals = nlohmann::ordered_json::array();
  for (const sweep_fatal& f : r.fatals) {
    fatals.push_back({{"line", f.line}, {"seeds", f.seeds}, {"first_seed", f.first_seed},
                      {"replay", replay_as_swept(path, f.first_seed, r.homes, max_steps, true, layout)}});
  }
  j["fatals"] = std::move(fatals);
  if (layout != nullptr) j["layout_findings"] = layout_findings_json(path, r, max_steps, *layout);
  nlohmann::ordered_json lines = nlohmann::ordered_json::array();
  for (size_t line = 1; line < r.line_kind.size(); ++line) {
    nlohmann::ordered_json l = {{"line", line}, {"kind", kind_name(r.line_kind[line])}};
    if (char letter = statement_letter(r.line_kind[line])) l["statement"] = std::string(1, letter);
    l["seeds"] = r.line_seeds[line];
    l["first_seed"] = seed_or_null(r.line_first_seed[line]);
    lines.push_back(std::move(l));
  }
  j["lines"] = std::move(lines);
  nlohmann::ordered_json jumps = nlohmann::ordered_json::array();
  for (const sweep_jump& jp : r.jumps) {
    jumps.push_back({{"line", jp.line}, {"statement", std::string(1, static_cast<char>(jp.letter))},
                     {"taken", jp.taken}, {"not_taken", jp.not_taken},
                     {"first_taken", seed_or_null(jp.first_taken)},
                     {"first_not_taken", seed_or_null(jp.first_not_taken)}});
  }
  j["jumps"] = std::move(jumps);
  j["runs"] = {{"trace_lines", dist_json(r.run_lines)}, {"steps", dist_json(r.run_steps)}};
  j["cycles"] = {{"trace_lines", dist_json(r.cycle_lines)}, {"steps", dist_json(r.cycle_steps)}};
  if (layout != nullptr) j["cycles"]["seconds"] = seconds_json(r.cycle_ms);
  j["home_visits"] = r.home_visits;
  return j;
}

sweep_progress::sweep_progress(const std::string& file, uint32_t total)
    : file_(file), total_(total), terminal_(platform_is_terminal(stderr)), start_(std::chrono::steady_clock::now()) {}

void sweep_progress::update(uint32_t done) {
  if (!terminal_) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (seconds < 1.0 || done == 0) return;
  const double rate = done / seconds;
  const double left = (total_ - done) / rate;
  std::fprintf(stderr, "\rlayoutcheck: %s: %u of %u seeds, %.0f seeds/s, %.0f s left  ", file_.c_str(), done,
               total_, rate, left);
  std::fflush(stderr);
  shown_ = true;
}

void sweep_progress::end() {
  if (!shown_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
}
