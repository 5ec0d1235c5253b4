// The report of a sweep: text in the form of the checker's diagnostics, JSON,
// and the progress line of a long sweep.
#include "layoutcheck/sweep-report.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "script/script-read.h"
#include "script/script-table.h"

namespace {

// The statement letter of a line kind the reader records, 0 for none.
char statement_letter(uint8_t kind) {
  const script_statement* s = script_statement_of_kind(kind);
  // Callers test for 0 to tell statements from other lines, so a kind without a table entry counts
  // as no statement.
  return s != nullptr ? s->letter : 0;
}

// The word for a line kind in the JSON report. Kind 0 is what swe_load fills in for line numbers
// the reader recorded nothing for; a kind without a statement letter also falls back to "none".
const char* kind_name(uint8_t kind) {
  switch (kind) {
    case SCRIPT_END: return "end";
    case SCRIPT_COMMENT: return "comment";
    case SCRIPT_LABEL: return "label";
    case 0: return "none";
    default: return statement_letter(kind) != 0 ? "statement" : "none";
  }
}

// The script's lines as the reader numbers them (LF, CR LF or a lone CR end
// a line), without their line ends.
std::vector<std::string_view> split_lines(const std::string& image) {
  // An empty entry at index 0 lets script line n be read as lines[n]. The views point into image,
  // which has to outlive them.
  std::vector<std::string_view> lines{std::string_view()};
  size_t start = 0;
  for (size_t i = 0; i < image.size(); ++i) {
    if (image[i] != '\n' && image[i] != '\r') continue;
    lines.push_back(std::string_view(image).substr(start, i - start));
    // Skips the LF of a CR LF pair, which would otherwise end a second, empty line and shift every
    // number after it.
    if (image[i] == '\r' && i + 1 < image.size() && image[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Only a last line without a line end is left over here; an image that ends in a line end gets
  // no extra empty line.
  if (start < image.size()) lines.push_back(std::string_view(image).substr(start));
  return lines;
}

// The column of a statement's letter (1-based), or 1.
size_t statement_column(std::string_view text) {
  // A tab counts as one column, so two blanks before the letter give column 3. Empty and blank
  // lines give 1.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\v' || text[i] == '\f')) ++i;
  return i < text.size() ? i + 1 : 1;
}

// Builds a command line to paste into a shell. A path with a blank or one of the listed shell
// characters goes into single quotes, and a quote inside it closes, escapes and reopens them: it's
// becomes 'it'\''s'. Other paths stay as they are.
std::string replay(const std::string& path, uint32_t seed, int32_t homes) {
  std::string quoted = path;
  if (path.find_first_of(" \t'\"\\$`!*?[]{}()<>|&;#~") != std::string::npos) {
    quoted = "'";
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
  }
  return "layoutrun -r " + std::to_string(seed) + " -h " + std::to_string(homes) + " " + quoted;
}

// `seeds` holds only the smallest ones kept, `count` is how many there were: 4 and 9 with a count
// of 2 give "4, 9", with a count of 12 "4, 9, ...".
std::string seed_list(const std::vector<uint32_t>& seeds, uint32_t count) {
  std::string text;
  for (size_t i = 0; i < seeds.size(); ++i) {
    if (i != 0) text += ", ";
    text += std::to_string(seeds[i]);
  }
  if (count > seeds.size()) text += ", ...";
  return text;
}

// Joins neighbouring numbers into ranges, for ascending input: 2, 3, 4, 9 gives "2-4, 9".
std::string line_list(const std::vector<uint16_t>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size();) {
    size_t j = i;
    while (j + 1 < lines.size() && lines[j + 1] == lines[j] + 1) ++j;
    text += (text.empty() ? "" : ", ") + std::to_string(lines[i]);
    if (j > i) text += "-" + std::to_string(lines[j]);
    i = j + 1;
  }
  return text;
}

std::string dist_text(const sweep_dist& d) {
  return "min " + std::to_string(d.min) + ", median " + std::to_string(d.median) + ", 99th percentile " +
         std::to_string(d.p99) + ", max " + std::to_string(d.max);
}

nlohmann::ordered_json dist_json(const sweep_dist& d) {
  // Null tells "nothing measured" apart from a distribution whose values are really 0.
  if (d.n == 0) return nullptr;
  return {{"count", d.n}, {"min", d.min}, {"median", d.median}, {"p99", d.p99}, {"max", d.max}};
}

// SWEEP_NONE is the mark for "no seed" and must not show up in the JSON as if it were a seed
// number.
nlohmann::ordered_json seed_or_null(uint32_t seed) {
  return seed == SWEEP_NONE ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(seed);
}

// Both ends are included, so 10 to 19 is 10 seeds. A reversed range gives 0 instead of wrapping
// round in unsigned arithmetic.
uint32_t seeds_swept(const sweep_result& r) { return r.seed_to >= r.seed_from ? r.seed_to - r.seed_from + 1 : 0; }

}  // namespace

std::string sweep_parse_seeds(const std::string& text, sweep_options& options) {
  auto number = [](std::string_view s, uint32_t& out) {
    // Five digits at most keep v at 99999 or below, so the sum cannot overflow before it is
    // compared with the largest seed.
    if (s.empty() || s.size() > 5) return false;
    uint32_t v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    out = v;
    return v <= SWEEP_SEED_MAX;
  };
  const size_t dash = text.find('-');
  uint32_t from = 0, to = 0;
  const std::string_view all(text);
  // One seed is read as both ends, so "7" means 7-7. "7-" and "-7" fail on their empty half, and
  // "1-2-3" fails because the second half still holds a dash, which is no digit.
  const bool ok = dash == std::string::npos ? number(all, from) && number(all, to)
                                            : number(all.substr(0, dash), from) && number(all.substr(dash + 1), to);
  if (!ok) return "--seeds takes FROM-TO or one seed, with seeds 0 to 65534: '" + text + "'";
  if (from > to) return "--seeds: " + std::to_string(from) + " is above " + std::to_string(to);
  // Written only after every check has passed: text that is refused leaves the options as they
  // were.
  options.seed_from = from;
  options.seed_to = to;
  return "";
}

bool sweep_all_home(const sweep_result& r) {
  // A sweep of no seeds counts as all home, since both sides are then 0.
  return r.count[static_cast<int>(sweep_class::home)] == seeds_swept(r);
}

// Builds the report from top to bottom in one string: class summary, seeds that did not come home,
// warnings, distributions, coverage. Only the never-ran and jump messages go through `warn`, so
// `enabled`, `werror` and the count have no effect on the errors about seeds.
std::string sweep_report_text(const std::string& file, const std::string& path, const std::string& image,
                              const sweep_result& r, const bool* enabled, bool werror, size_t* warnings) {
  size_t given = 0;
  // A warning of the sweep, unless switched off; an error under --werror.
  auto warn = [&](check_warning w, const std::string& place, const std::string& message) -> std::string {
    // A warning switched off adds no text and is not counted. Without an `enabled` array all of
    // them are on.
    if (enabled != nullptr && !enabled[static_cast<size_t>(w)]) return "";
    ++given;
    const char* name = check_warning_name(w);
    return place + (werror ? "error: " : "warning: ") + message + (werror ? " [-Werror=" : " [-W") + name +
           "]\n";
  };
  const std::vector<std::string_view> text = split_lines(image);
  // A line number past the end of the text gives an empty view, and so column 1 in `where`,
  // instead of reading outside the vector.
  auto line_text = [&](size_t line) { return line < text.size() ? text[line] : std::string_view(); };
  auto where = [&](size_t line) {
    return file + ":" + std::to_string(line) + ":" + std::to_string(statement_column(line_text(line))) + ": ";
  };
  const uint32_t total = seeds_swept(r);
  std::string out;
  out += file + ": sweep of seeds " + std::to_string(r.seed_from) + "-" + std::to_string(r.seed_to) + " (" +
         std::to_string(total) + " runs of " + std::to_string(r.homes) + " home visits each): ";
  for (int c = 0; c < SWEEP_CLASSES; ++c) {
    out += (c ? ", " : "") + std::to_string(r.count[c]) + " " + sweep_class_name(static_cast<sweep_class>(c));
  }
  out += "\n";

  // Seeds that do not come home, class by class.
  const int never = static_cast<int>(sweep_class::never_home);
  const int budget = static_cast<int>(sweep_class::budget);
  if (r.count[never] != 0) {
    out += file + ": error: " + std::to_string(r.count[never]) + " of " + std::to_string(total) +
           " seeds never come home: the run is back in a state it was in, with no home visit since\n";
    for (const sweep_loop& l : r.loops) {
      const uint16_t first_line = l.lines.empty() ? 0 : l.lines.front();
      out += where(first_line) + "note: loop without home through lines " + line_list(l.lines) + " in " +
             std::to_string(l.seeds) + " seeds (" + std::to_string(l.steps) + " steps and " +
             std::to_string(l.draws) + " random draws a turn); replay: " + replay(path, l.first_seed, r.homes) +
             "\n";
    }
    out += file + ": note: smallest seeds that never come home: " +
           seed_list(r.smallest[never], r.count[never]) + "\n";
  }
  for (const sweep_fatal& f : r.fatals) {
    out += file + ":" + std::to_string(f.line) + ":1: error: " + std::to_string(f.seeds) +
           " seeds stop with INTERNAL ERROR at line " + std::to_string(f.line) +
           ": the run goes past the end of the script; replay: " + replay(path, f.first_seed, r.homes) + "\n";
  }
  // One list for all fatal seeds together, while the errors above are split by the line where the
  // run stopped.
  if (r.count[static_cast<int>(sweep_class::fatal)] != 0) {
    out += file + ": note: smallest seeds that stop with a fatal error: " +
           seed_list(r.smallest[static_cast<int>(sweep_class::fatal)], r.count[static_cast<int>(sweep_class::fatal)]) +
           "\n";
  }
  // Taking front() relies on a count other than 0 coming with at least one kept seed; the sweep's
  // workers record both for the same run.
  if (r.count[budget] != 0) {
    out += file + ": error: " + std::to_string(r.count[budget]) +
           " seeds used up the step budget without coming home, stopping or proving a loop; smallest: " +
           seed_list(r.smallest[budget], r.count[budget]) + "; replay: " +
           replay(path, r.smallest[budget].front(), r.homes) + "\n";
    out += file + ": note: --max-steps raises the budget\n";
  }

  // What ran.
  // Statements after a 'J' with no label between are reported by the checks
  // already (unreachable): no second warning for them.
  bool after_jump = false;
  for (size_t line = 1; line < r.line_kind.size(); ++line) {
    const uint8_t kind = r.line_kind[line];
    if (kind == SCRIPT_LABEL) after_jump = false;
    const char letter = statement_letter(kind);
    const bool hidden = after_jump;
    if (kind == SCRIPT_JUMP) after_jump = true;
    if (letter == 0 || r.line_seeds[line] != 0 || hidden) continue;
    out += warn(check_warning::never_ran, where(line), "no seed runs this line");
  }
  for (const sweep_jump& j : r.jumps) {
    const uint32_t ran = j.line < r.line_seeds.size() ? r.line_seeds[j.line] : 0;
    if (ran == 0) continue;
    // The counts are of seeds, not of passes, and a seed that went both ways is in both. So a
    // one-way jump shows as a 0 on the other side, not by comparing the two counts.
    if (j.taken == 0) {
      out += warn(check_warning::jump_never_taken, where(j.line),
                  "the '" + std::string(1, static_cast<char>(j.letter)) + "' jump is never taken, in all " +
                      std::to_string(ran) + " seeds that run it");
    } else if (j.not_taken == 0) {
      out += warn(check_warning::jump_always_taken, where(j.line),
                  "the '" + std::string(1, static_cast<char>(j.letter)) + "' jump is always taken, in all " +
                      std::to_string(ran) + " seeds that run it");
    }
  }

  // Only runs that came home are in these distributions, and lines and steps are recorded
  // together, so one test covers both.
  if (r.run_lines.n != 0) {
    out += file + ": trace lines per run: " + dist_text(r.run_lines) + "\n";
    out += file + ": steps per run: " + dist_text(r.run_steps) + "\n";
  }
  // Counts stretches between home visits, not seeds. The way to the first visit is not a cycle, so
  // a sweep with one home visit per run has none; cycles of runs that later fail are included.
  if (r.cycle_lines.n != 0) {
    out += file + ": trace lines per home-to-home cycle: " + dist_text(r.cycle_lines) + "\n";
    out += file + ": steps per home-to-home cycle: " + dist_text(r.cycle_steps) + "\n";
  }

  // Coverage, line by line: seeds that ran it and the first of them.
  out += file + ": lines run, in seeds of " + std::to_string(total) + " (first seed):\n";
  // Index into the jumps, which are in line order like this loop, so it only moves forward and one
  // pass matches them all.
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
    // Appended outside `row`, whose fixed size has room for the numbers but not for a script line
    // of any length.
    out += std::string(line_text(line));
    while (j < r.jumps.size() && r.jumps[j].line < line) ++j;
    if (j < r.jumps.size() && r.jumps[j].line == line) {
      const sweep_jump& jp = r.jumps[j];
      // Gives, for example, "jumps in 120 (3), goes on in 0": a side that no seed took has no
      // first seed, so its parentheses are left out.
      out += "    jumps in " + std::to_string(jp.taken) +
             (jp.taken ? " (" + std::to_string(jp.first_taken) + ")" : "") + ", goes on in " +
             std::to_string(jp.not_taken) + (jp.not_taken ? " (" + std::to_string(jp.first_not_taken) + ")" : "");
    }
    out += "\n";
  }
  if (warnings != nullptr) *warnings = given;
  return out;
}

nlohmann::ordered_json sweep_report_json(const std::string& path, const sweep_result& r) {
  nlohmann::ordered_json j;
  j["seeds"] = {{"from", r.seed_from}, {"to", r.seed_to}, {"count", seeds_swept(r)}};
  j["homes"] = r.homes;
  nlohmann::ordered_json classes;
  // Indexed by the value of sweep_class, so the order here has to follow that enum.
  const char* keys[SWEEP_CLASSES] = {"home", "never_home", "fatal", "budget"};
  for (int c = 0; c < SWEEP_CLASSES; ++c) {
    nlohmann::ordered_json k = {{"count", r.count[c]}, {"smallest", r.smallest[c]}};
    // The home class gets no replay command, and neither does a class without seeds, where front()
    // would have nothing to return.
    if (c != 0 && !r.smallest[c].empty()) k["replay"] = replay(path, r.smallest[c].front(), r.homes);
    classes[keys[c]] = std::move(k);
  }
  j["classes"] = std::move(classes);
  // Made an array explicitly: a default json value is null, and a sweep without loops should give
  // an empty list.
  nlohmann::ordered_json loops = nlohmann::ordered_json::array();
  for (const sweep_loop& l : r.loops) {
    loops.push_back({{"lines", l.lines}, {"steps", l.steps}, {"draws", l.draws}, {"seeds", l.seeds},
                     {"first_seed", l.first_seed}, {"replay", replay(path, l.first_seed, r.homes)}});
  }
  j["loops"] = std::move(loops);
  nlohmann::ordered_json fatals = nlohmann::ordered_json::array();
  for (const sweep_fatal& f : r.fatals) {
    fatals.push_back({{"line", f.line}, {"seeds", f.seeds}, {"first_seed", f.first_seed},
                      {"replay", replay(path, f.first_seed, r.homes)}});
  }
  j["fatals"] = std::move(fatals);
  nlohmann::ordered_json lines = nlohmann::ordered_json::array();
  // Unlike the coverage in the text report, this lists every line from 1 on, comments and lines of
  // kind "none" included.
  for (size_t line = 1; line < r.line_kind.size(); ++line) {
    nlohmann::ordered_json l = {{"line", line}, {"kind", kind_name(r.line_kind[line])}};
    // The key is present only on statement lines. The letter goes in as a string because a bare
    // char would be stored as a number.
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
  j["home_visits"] = r.home_visits;
  return j;
}

// The clock starts here, so the object has to be made right before the sweep for the rate to be
// right. Whether standard error is a terminal is asked once.
sweep_progress::sweep_progress(const std::string& file, uint32_t total)
    : file_(file), total_(total), terminal_(platform_is_terminal(stderr)), start_(std::chrono::steady_clock::now()) {}

void sweep_progress::update(uint32_t done) {
  if (!terminal_) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Besides keeping short sweeps quiet, this keeps the rate above 0 for the division below.
  if (seconds < 1.0 || done == 0) return;
  const double rate = done / seconds;
  // With 250 of 1000 seeds done in 2 seconds the rate is 125 a second, which leaves 750 / 125 = 6
  // seconds. `done` must not exceed the total, as the subtraction is unsigned.
  const double left = (total_ - done) / rate;
  // The carriage return writes over the previous line, and the blanks at the end cover what a
  // slightly longer one left behind.
  std::fprintf(stderr, "\rlayoutcheck: %s: %u of %u seeds, %.0f seeds/s, %.0f s left  ", file_.c_str(), done,
               total_, rate, left);
  std::fflush(stderr);
  shown_ = true;
}

void sweep_progress::end() {
  // Nothing was drawn, so there is nothing to erase: this keeps the escape sequence out of output
  // that is not a terminal and makes a second call do nothing.
  if (!shown_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
}
