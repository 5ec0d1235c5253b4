// The layout file's reader: TOML to layout_desc, every error at its place.
#include "layout/layout-file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace {

// The tables of the file and the keys each entry of them takes.
const std::initializer_list<std::string_view> TOP_KEYS = {
    "name",        "sections", "pieces", "turnouts", "sensors",
    "accessories", "braking",  "speeds", "train",    "timing"};
// The key lists serve twice: refuse_unknown checks an entry's keys against its list, and hint
// picks its suggestion from the same list. A key the reader starts to use must be added here too,
// or it is reported as unknown. "speeds" has no list because its keys are step numbers.
const std::initializer_list<std::string_view> SECTION_KEYS = {"track", "pieces"};
const std::initializer_list<std::string_view> PIECE_KEYS = {"length", "start", "end"};
const std::initializer_list<std::string_view> TURNOUT_KEYS = {"number", "common", "normal",
                                                              "reverse"};
const std::initializer_list<std::string_view> SENSOR_KEYS = {"number", "piece", "at", "off_track"};
const std::initializer_list<std::string_view> ACCESSORY_KEYS = {"number"};
const std::initializer_list<std::string_view> BRAKING_KEYS = {"profile", "deceleration",
                                                              "creep_speed"};
const std::initializer_list<std::string_view> TRAIN_KEYS = {"piece", "at", "faces", "length"};
const std::initializer_list<std::string_view> TIMING_KEYS = {"stay_unit", "turnout_throw"};

// The position of a name here is the number stored in layout_link::part and the index into a
// turnout's legs. Common must stay first: check_wiring compares leg 0 with legs 1 and 2.
constexpr const char* LEG_NAMES[3] = {"common", "normal", "reverse"};
// Indexed by layout_end and by a piece link's part, so "start" is 0 and "end" is 1 wherever ends
// are stored.
constexpr const char* END_NAMES[2] = {"start", "end"};

// Counts the single-character insertions, deletions and replacements that turn a into b, keeping
// one row of the usual table. Swapped letters cost two: "lenght" to "length" is 2.
size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // The cell up and to the left is overwritten before it is needed, so its old value is carried
    // along in diagonal.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// " (did you mean 'x'?)" for the nearest of `known` when it is near enough.
template <typename Names>
std::string hint(std::string_view word, const Names& known) {
  // An empty best means that no candidate has been taken yet. On a tie the earlier candidate
  // stays, since a later one must be strictly nearer.
  std::string_view best;
  size_t best_distance = 0;
  for (const auto& candidate : known) {
    const std::string_view name = candidate;
    const size_t d = edit_distance(word, name);
    if (best.empty() || d < best_distance) {
      best = name;
      best_distance = d;
    }
  }
  // Two edits are allowed for words of up to 8 characters, then a third of the length: 3 for 9
  // characters, 4 for 12. An empty list of names gives no hint.
  if (best.empty() || best_distance > std::max<size_t>(2, word.size() / 3)) return "";
  return " (did you mean '" + std::string(best) + "'?)";
}

layout_place place_of(const toml::source_region& source) {
  return {source.begin.line, source.begin.column};
}

// Walks the parsed tables once and fills the result's desc as it goes. Errors are collected rather
// than thrown, so one run reports as many as it can, and the desc may be partly filled when there
// are errors. Names become indexes in read_plan, which the later steps look up.
class reader {
 public:
  // d_ refers into the same result as r_, so the result must outlive the reader and needs no
  // copying back.
  explicit reader(layout_file_result& result) : r_(result), d_(result.desc) {}

  void read(const toml::table& top);

 private:
  // A named entry of one of the kind tables, with where its name stands.
  struct entry {
    std::string name;
    layout_place place;
    // Points into the parsed document, which must therefore stay alive as long as the entries kept
    // in the reader.
    const toml::table* table = nullptr;
  };

  void error(layout_place at, std::string message) {
    r_.errors.push_back({at.line, at.column, std::move(message), false});
  }
  void warning(layout_place at, std::string message) {
    r_.errors.push_back({at.line, at.column, std::move(message), true});
  }
  void error(const toml::node& at, std::string message) {
    error(place_of(at.source()), std::move(message));
  }

  // Reports each unknown key at the key's own place and goes on. The entry is still read
  // afterwards, so a misspelt required key gives both this error with its hint and the one for the
  // missing key.
  void refuse_unknown(const toml::table& table, std::initializer_list<std::string_view> known,
                      const std::string& where) {
    for (const auto& [key, value] : table) {
      if (std::find(known.begin(), known.end(), key.str()) != known.end()) continue;
      error(place_of(key.source()),
            "unknown key '" + std::string(key.str()) + "' in " + where + hint(key.str(), known));
    }
  }

  std::vector<entry> entries(const toml::table& top, std::string_view kind,
                             std::string_view singular,
                             std::initializer_list<std::string_view> known);

  std::optional<int64_t> integer(const entry& e, std::string_view key, int64_t low, int64_t high,
                                 bool required);
  // A number of centimetres (or seconds, or ...) scaled to whole units.
  std::optional<int64_t> scaled(const toml::node* node, const std::string& what, int64_t scale,
                                bool positive);
  std::optional<int64_t> scaled(const entry& e, std::string_view key, int64_t scale, bool positive,
                                bool required);
  const toml::node* string_node(const entry& e, std::string_view key, bool required);

  std::optional<layout_link> reference(const toml::node& node, bool turnouts_allowed);
  void join(int32_t piece, layout_end end, const layout_link& to, layout_place at);

  void read_numbers(const toml::table& top);
  void read_plan(const toml::table& top);
  void read_sensors(const toml::table& top);
  void read_train(const toml::table& top);
  void read_speeds(const toml::table& top);
  void read_timing(const toml::table& top);
  void check_wiring();
  void check_reach();

  layout_file_result& r_;
  layout_desc& d_;
  // Name to position in d_.pieces. Filled completely before any join, section, sensor or train is
  // resolved, so those may name pieces that stand further down in the file.
  std::map<std::string, int32_t, std::less<>> piece_index_;
  std::map<std::string, int32_t, std::less<>> turnout_index_;
  std::vector<entry> piece_entries_;
  std::vector<entry> turnout_entries_;
  std::vector<entry> section_entries_;
  // Who joined each piece end, for the message when two claim it.
  std::vector<std::string> claimed_by_[2];
  // A name not found or a join claimed twice: the checks that the plan is
  // complete wait until the names are right, or they would only repeat it.
  bool plan_unsure_ = false;
  // Line of the join that last set each leg, parallel to d_.turnouts and indexed by leg. It serves
  // the message when a second join claims the leg.
  std::vector<std::array<uint32_t, 3>> leg_claimed_at_;
};

// Collects the tables [kind.NAME]. A missing kind gives an empty list without an error, since
// whether it is needed is for the caller to decide. An item that is not a table is reported and
// left out, and the remaining ones are still read.
std::vector<reader::entry> reader::entries(const toml::table& top, std::string_view kind,
                                           std::string_view singular,
                                           std::initializer_list<std::string_view> known) {
  std::vector<entry> list;
  const toml::node* node = top.get(kind);
  if (node == nullptr) return list;
  const toml::table* table = node->as_table();
  if (table == nullptr) {
    error(*node, "'" + std::string(kind) + "' must be a table: [" + std::string(kind) +
                     ".NAME] for each " + std::string(singular));
    return list;
  }
  for (const auto& [key, value] : *table) {
    const toml::table* item = value.as_table();
    const layout_place at = place_of(key.source());
    if (item == nullptr) {
      error(at, "'" + std::string(kind) + "." + std::string(key.str()) + "' must be a table: [" +
                    std::string(kind) + "." + std::string(key.str()) + "] with its keys below it");
      continue;
    }
    refuse_unknown(*item, known, std::string(singular) + " '" + std::string(key.str()) + "'");
    list.push_back({std::string(key.str()), at, item});
  }
  // In the order of the file, not of the names.
  std::stable_sort(list.begin(), list.end(), [](const entry& a, const entry& b) {
    // The position in this list becomes the index of a piece or turnout. It also decides which of
    // two entries with the same number is reported: the one later in the file.
    return std::pair(a.place.line, a.place.column) < std::pair(b.place.line, b.place.column);
  });
  return list;
}

// Gives the value when it is within low to high, both included. Nothing comes back both for an
// absent key and for a refused one, and the refused one has already been reported.
std::optional<int64_t> reader::integer(const entry& e, std::string_view key, int64_t low,
                                       int64_t high, bool required) {
  const toml::node* node = e.table->get(key);
  if (node == nullptr) {
    if (required) error(e.place, "'" + e.name + "' has no '" + std::string(key) + "'");
    return std::nullopt;
  }
  // value_exact does not convert, so 2.0 or "2" is refused where 2 is meant.
  const std::optional<int64_t> value = node->value_exact<int64_t>();
  if (!value || *value < low || *value > high) {
    error(*node, "'" + std::string(key) + "' of '" + e.name + "' must be a whole number from " +
                     std::to_string(low) + " to " + std::to_string(high));
    return std::nullopt;
  }
  return value;
}

std::optional<int64_t> reader::scaled(const toml::node* node, const std::string& what,
                                      int64_t scale, bool positive) {
  std::optional<double> value;
  // Whole numbers and decimals are both taken, so a length may be written as 400 or 400.0.
  if (node->is_integer()) value = static_cast<double>(*node->value_exact<int64_t>());
  if (node->is_floating_point()) value = node->value_exact<double>();
  // TOML has inf and nan as numbers, and nan would pass the comparisons, hence isfinite. The cap
  // of 1e6 applies before scaling, so with the largest scale used, 10,000, the result is at most
  // 1e10 and fits the 64-bit integer.
  if (!value || !std::isfinite(*value) || *value < 0 || (positive && *value == 0) || *value > 1e6) {
    error(*node, what + (positive ? " must be a number above 0" : " must be a number, 0 or more"));
    return std::nullopt;
  }
  // Rounds to the nearest unit instead of cutting off: 12.5 with scale 10,000 gives 125,000.
  return std::llround(*value * static_cast<double>(scale));
}

std::optional<int64_t> reader::scaled(const entry& e, std::string_view key, int64_t scale,
                                      bool positive, bool required) {
  const toml::node* node = e.table->get(key);
  if (node == nullptr) {
    if (required) error(e.place, "'" + e.name + "' has no '" + std::string(key) + "'");
    return std::nullopt;
  }
  return scaled(node, "'" + std::string(key) + "' of '" + e.name + "'", scale, positive);
}

// Returns the node rather than its text, so that the caller can place later errors on it. A
// non-null result is known to be a string, which is why callers dereference
// value_exact<std::string>() without a test.
const toml::node* reader::string_node(const entry& e, std::string_view key, bool required) {
  const toml::node* node = e.table->get(key);
  if (node == nullptr) {
    if (required) error(e.place, "'" + e.name + "' has no '" + std::string(key) + "'");
    return nullptr;
  }
  if (!node->is_string()) {
    error(*node, "'" + std::string(key) + "' of '" + e.name + "' must be a text in quotes");
    return nullptr;
  }
  return node;
}

// "buffer", "PIECE.start", "PIECE.end" or "TURNOUT.common|normal|reverse".
std::optional<layout_link> reader::reference(const toml::node& node, bool turnouts_allowed) {
  const std::string text = *node.value_exact<std::string>();
  layout_link link;
  // Tested before any name is looked up. For a turnout leg the word falls through to the lookup
  // and is refused there, as a leg must join a piece end.
  if (turnouts_allowed && text == "buffer") {
    link.to = layout_link::kind::buffer;
    return link;
  }
  // Split at the last dot, so a quoted name may hold dots itself: "a.b.end" is the end of piece
  // "a.b".
  const size_t dot = text.rfind('.');
  const std::string name = text.substr(0, dot == std::string::npos ? text.size() : dot);
  const std::string part = dot == std::string::npos ? "" : text.substr(dot + 1);
  const std::string expected = turnouts_allowed ? "\"buffer\", \"PIECE.start\", \"PIECE.end\" or "
                                                  "\"TURNOUT.common\" (or .normal, .reverse)"
                                                : "\"PIECE.start\" or \"PIECE.end\"";
  // Pieces are looked up before turnouts, so a name carried by both is taken as the piece. A piece
  // name without a dot also lands here, with an empty part, and gets the message that lists its
  // two ends.
  if (auto p = piece_index_.find(name); p != piece_index_.end()) {
    for (uint8_t e = 0; e < 2; ++e) {
      if (part == END_NAMES[e]) {
        link.to = layout_link::kind::piece;
        link.index = p->second;
        link.part = e;
        return link;
      }
    }
    plan_unsure_ = true;
    error(node, "'" + text + "': a piece's ends are '" + name + ".start' and '" + name + ".end'");
    return std::nullopt;
  }
  if (auto t = turnout_index_.find(name); t != turnout_index_.end()) {
    if (!turnouts_allowed) {
      plan_unsure_ = true;
      error(node, "'" + text + "': a turnout leg joins a piece end, not another turnout");
      return std::nullopt;
    }
    for (uint8_t leg = 0; leg < 3; ++leg) {
      if (part == LEG_NAMES[leg]) {
        link.to = layout_link::kind::turnout;
        link.index = t->second;
        link.part = leg;
        return link;
      }
    }
    plan_unsure_ = true;
    error(node, "'" + text + "': a turnout's legs are '" + name + ".common', '" + name +
                    ".normal' and '" + name + ".reverse'");
    return std::nullopt;
  }
  // Names for the hint are limited to what would be accepted here, so a turnout is not suggested
  // for a turnout's leg.
  std::vector<std::string> names;
  for (const auto& [known, index] : piece_index_) names.push_back(known);
  if (turnouts_allowed) {
    for (const auto& [known, index] : turnout_index_) names.push_back(known);
  }
  if (dot == std::string::npos) {
    plan_unsure_ = true;
    error(node, "'" + text + "' is not a piece end: write " + expected);
  } else {
    plan_unsure_ = true;
    error(node, "no piece" + std::string(turnouts_allowed ? " or turnout" : "") + " is named '" +
                    name + "'" + hint(name, names));
  }
  return std::nullopt;
}

// The index is not checked: the caller must pass a piece already in d.pieces.
std::string end_text(const layout_desc& d, int32_t piece, layout_end end) {
  return d.pieces[static_cast<size_t>(piece)].name + "." + END_NAMES[static_cast<int>(end)];
}

}  // namespace

// Writes a link the way the layout file spells it, for messages. Indexes must be valid for d. A
// link that is not set gives "nothing".
std::string layout_link_text(const layout_desc& d, const layout_link& link) {
  switch (link.to) {
    case layout_link::kind::buffer:
      return "buffer";
    case layout_link::kind::piece:
      return end_text(d, link.index, static_cast<layout_end>(link.part));
    case layout_link::kind::turnout:
      return d.turnouts[static_cast<size_t>(link.index)].name + "." + LEG_NAMES[link.part];
    default:
      return "nothing";
  }
}

namespace {

// Joins a piece end to something; the other side of the join is joined back.
// Each end may be joined once, from either side, and twice only alike.
void reader::join(int32_t piece, layout_end end, const layout_link& to, layout_place at) {
  // Worked case: in a ring of one piece, start = "oval.end" sets slot, the start, to oval.end. The
  // block for piece links below then sets the other end to oval.start, so one line wires both
  // ends.
  layout_link& slot = d_.pieces[static_cast<size_t>(piece)].ends[static_cast<int>(end)];
  const std::string here = end_text(d_, piece, end);
  // Only the very same end is refused. A piece whose start meets its own end is a valid ring.
  if (to.to == layout_link::kind::piece && to.index == piece &&
      to.part == static_cast<uint8_t>(end)) {
    plan_unsure_ = true;
    error(at, "'" + here + "' cannot be joined to itself");
    return;
  }
  // An equal link is let through, because the file may state a join from both sides: a.end =
  // "b.start" and b.start = "a.end" agree. A repeat moves the remembered line to the newer one.
  if (slot.to != layout_link::kind::none && !(slot == to)) {
    plan_unsure_ = true;
    error(at, "'" + here + "' is joined to '" + layout_link_text(d_, to) + "' here but to '" +
                  layout_link_text(d_, slot) + "' " +
                  claimed_by_[static_cast<int>(end)][static_cast<size_t>(piece)]);
    return;
  }
  slot = to;
  claimed_by_[static_cast<int>(end)][static_cast<size_t>(piece)] =
      "at line " + std::to_string(at.line);
  // The same join seen from the far side. A buffer has no far side, so neither block below runs
  // for it.
  layout_link back;
  back.to = layout_link::kind::piece;
  back.index = piece;
  back.part = static_cast<uint8_t>(end);
  if (to.to == layout_link::kind::piece) {
    layout_link& other = d_.pieces[static_cast<size_t>(to.index)].ends[to.part];
    // The near side has been written by now, so a conflict here leaves a join known to one side
    // only. plan_unsure_ keeps check_wiring from judging it.
    if (other.to != layout_link::kind::none && !(other == back)) {
      plan_unsure_ = true;
      error(at, "'" + layout_link_text(d_, to) + "' is joined to '" + here + "' here but to '" +
                    layout_link_text(d_, other) + "' " +
                    claimed_by_[to.part][static_cast<size_t>(to.index)]);
      return;
    }
    other = back;
    claimed_by_[to.part][static_cast<size_t>(to.index)] = "at line " + std::to_string(at.line);
  }
  if (to.to == layout_link::kind::turnout) {
    // Legs are set nowhere else, so a leg that is set holds a piece end. The crosswise check and
    // check_reach use leg indexes as piece indexes on that ground.
    layout_link& leg = d_.turnouts[static_cast<size_t>(to.index)].legs[to.part];
    if (leg.to != layout_link::kind::none && !(leg == back)) {
      plan_unsure_ = true;
      error(at, "'" + layout_link_text(d_, to) + "' is joined to '" + here + "' here but to '" +
                    layout_link_text(d_, leg) + "' at line " +
                    std::to_string(leg_claimed_at_[static_cast<size_t>(to.index)][to.part]));
      return;
    }
    leg = back;
    leg_claimed_at_[static_cast<size_t>(to.index)][to.part] = at.line;
  }
}

// Reads the two numbered kinds that have nothing to do with the track plan. An entry with a bad or
// repeated number is reported but still added, so its name and place are kept.
void reader::read_numbers(const toml::table& top) {
  std::set<int64_t> seen;
  for (const entry& e : entries(top, "accessories", "accessory", ACCESSORY_KEYS)) {
    layout_accessory a;
    a.name = e.name;
    a.place = e.place;
    if (auto n = integer(e, "number", 1, 255, true)) {
      if (!seen.insert(*n).second)
        error(*e.table->get("number"), "accessory " + std::to_string(*n) + " is named twice");
      a.number = static_cast<uint8_t>(*n);
    }
    d_.accessories.push_back(std::move(a));
  }
  // Accessories and deceleration profiles are numbered apart: accessory 1 and profile 1 may both
  // exist.
  seen.clear();
  for (const entry& e : entries(top, "braking", "deceleration profile", BRAKING_KEYS)) {
    layout_braking b;
    b.name = e.name;
    b.place = e.place;
    if (auto n = integer(e, "profile", 1, 255, true)) {
      if (!seen.insert(*n).second)
        error(*e.table->get("profile"),
              "deceleration profile " + std::to_string(*n) + " is named twice");
      b.number = static_cast<uint8_t>(*n);
    }
    // Values are written in centimetres and kept in micrometres, 10,000 to the centimetre. An
    // absent key leaves the field at its default.
    if (auto v = scaled(e, "deceleration", 10'000, true, false)) b.deceleration_um_s2 = *v;
    if (auto v = scaled(e, "creep_speed", 10'000, true, false)) b.creep_um_s = *v;
    d_.brakings.push_back(std::move(b));
  }
}

// Builds the plan in a fixed order: all pieces and turnouts get their index first, then the joins
// are resolved, then the sections claim their pieces. Joins and section lists may thus name things
// that stand later in the file.
void reader::read_plan(const toml::table& top) {
  section_entries_ = entries(top, "sections", "section", SECTION_KEYS);
  piece_entries_ = entries(top, "pieces", "piece", PIECE_KEYS);
  turnout_entries_ = entries(top, "turnouts", "turnout", TURNOUT_KEYS);
  for (const entry& e : piece_entries_) {
    layout_piece p;
    p.name = e.name;
    p.place = e.place;
    // Below zero means in no section yet. The section loop uses it to find a piece listed twice,
    // and check_wiring to find one never listed.
    p.section = -1;
    if (auto v = scaled(e, "length", 10'000, true, true)) p.length_um = *v;
    // The index is the size before the push below, so the two must stay in this order. Every entry
    // adds one piece, even with a bad length, which keeps piece_entries_ and d_.pieces parallel.
    piece_index_.emplace(e.name, static_cast<int32_t>(d_.pieces.size()));
    d_.pieces.push_back(std::move(p));
  }
  // join writes into these by piece index, so they must have their full size before the first
  // join.
  claimed_by_[0].assign(d_.pieces.size(), "");
  claimed_by_[1].assign(d_.pieces.size(), "");
  std::set<int64_t> seen;
  for (const entry& e : turnout_entries_) {
    layout_turnout t;
    t.name = e.name;
    t.place = e.place;
    if (auto n = integer(e, "number", 1, 255, true)) {
      if (!seen.insert(*n).second)
        error(*e.table->get("number"), "turnout " + std::to_string(*n) + " is named twice");
      t.number = static_cast<uint8_t>(*n);
    }
    turnout_index_.emplace(e.name, static_cast<int32_t>(d_.turnouts.size()));
    leg_claimed_at_.push_back({});
    d_.turnouts.push_back(std::move(t));
  }
  // The joins as the pieces name them, then as the turnouts name them.
  for (size_t i = 0; i < piece_entries_.size(); ++i) {
    for (uint8_t end = 0; end < 2; ++end) {
      // Not required here, because the join may be stated from the other side. An end nobody
      // joined is found by check_wiring once all joins are in.
      const toml::node* node = string_node(piece_entries_[i], END_NAMES[end], false);
      if (node == nullptr) continue;
      if (auto link = reference(*node, true)) {
        join(static_cast<int32_t>(i), static_cast<layout_end>(end), *link,
             place_of(node->source()));
      }
    }
  }
  for (size_t i = 0; i < turnout_entries_.size(); ++i) {
    for (uint8_t leg = 0; leg < 3; ++leg) {
      const toml::node* node = string_node(turnout_entries_[i], LEG_NAMES[leg], false);
      if (node == nullptr) continue;
      if (auto link = reference(*node, false)) {
        // The leg's key names a piece end, so the join is turned round: the piece end is the near
        // side and this leg the target. Joins written by pieces and by turnouts then meet the same
        // conflict checks.
        layout_link to;
        to.to = layout_link::kind::turnout;
        to.index = static_cast<int32_t>(i);
        to.part = leg;
        join(link->index, static_cast<layout_end>(link->part), to, place_of(node->source()));
      }
    }
  }
  seen.clear();
  for (const entry& e : section_entries_) {
    layout_section s;
    s.name = e.name;
    s.place = e.place;
    if (auto n = integer(e, "track", 1, 2, true)) {
      if (!seen.insert(*n).second)
        error(*e.table->get("track"), "track " + std::to_string(*n) + " is named twice");
      s.number = static_cast<uint8_t>(*n);
    }
    const auto section = static_cast<int32_t>(d_.sections.size());
    const toml::node* node = e.table->get("pieces");
    if (node == nullptr) {
      error(e.place, "'" + e.name + "' has no 'pieces'");
    } else if (!node->is_array()) {
      error(*node, "'pieces' of '" + e.name + "' must be a list of piece names: [\"a\", \"b\"]");
    } else {
      std::vector<std::string> names;
      for (const auto& [known, index] : piece_index_) names.push_back(known);
      for (const toml::node& item : *node->as_array()) {
        const std::optional<std::string> name = item.value_exact<std::string>();
        if (!name) {
          error(item, "'pieces' of '" + e.name + "' must be a list of piece names: [\"a\", \"b\"]");
          continue;
        }
        auto p = piece_index_.find(*name);
        if (p == piece_index_.end()) {
          // The misspelt piece would also turn up as being in no section, so the completeness
          // checks are held back.
          plan_unsure_ = true;
          error(item, "no piece is named '" + *name + "'" + hint(*name, names));
          continue;
        }
        layout_piece& piece = d_.pieces[static_cast<size_t>(p->second)];
        if (piece.section >= 0) {
          // The section being read is not in d_.sections until the end of this pass. A piece
          // listed twice in the same section must therefore take the name from the entry, as
          // indexing would go past the end.
          const std::string& other = piece.section == section
                                         ? e.name
                                         : d_.sections[static_cast<size_t>(piece.section)].name;
          error(item, "piece '" + *name + "' is already in section '" + other + "'");
          continue;
        }
        piece.section = section;
        s.pieces.push_back(p->second);
      }
    }
    d_.sections.push_back(std::move(s));
  }
}

// Needs the piece index from read_plan. Every sensor entry is added, also after an error in its
// place.
void reader::read_sensors(const toml::table& top) {
  std::set<int64_t> seen;
  std::vector<std::string> names;
  for (const auto& [known, index] : piece_index_) names.push_back(known);
  for (const entry& e : entries(top, "sensors", "sensor", SENSOR_KEYS)) {
    layout_sensor s;
    s.name = e.name;
    s.place = e.place;
    if (auto n = integer(e, "number", 1, 255, true)) {
      if (!seen.insert(*n).second)
        error(*e.table->get("number"), "sensor " + std::to_string(*n) + " is named twice");
      s.number = static_cast<uint8_t>(*n);
    }
    if (const toml::node* off = e.table->get("off_track")) {
      if (!off->is_boolean()) {
        error(*off, "'off_track' of '" + e.name + "' must be true or false");
      } else {
        s.on_track = !*off->value_exact<bool>();
      }
    }
    // An off-track sensor has no position, so 'piece' and 'at' contradict it and each one present
    // is reported.
    if (!s.on_track) {
      for (const char* key : {"piece", "at"}) {
        if (const toml::node* node = e.table->get(key)) {
          error(*node, "sensor '" + e.name + "' is off the track: it has no '" + key + "'");
        }
      }
      d_.sensors.push_back(std::move(s));
      continue;
    }
    // With both keys missing, one message that also offers off_track replaces the two that the
    // required lookups below would give.
    if (e.table->get("piece") == nullptr && e.table->get("at") == nullptr) {
      error(e.place,
            "sensor '" + e.name + "' has no place: give 'piece' and 'at', or 'off_track = true'");
      d_.sensors.push_back(std::move(s));
      continue;
    }
    if (const toml::node* node = string_node(e, "piece", true)) {
      const std::string name = *node->value_exact<std::string>();
      auto p = piece_index_.find(name);
      if (p == piece_index_.end()) {
        error(*node, "no piece is named '" + name + "'" + hint(name, names));
      } else {
        s.piece = p->second;
      }
    }
    const toml::node* at = e.table->get("at");
    // 'at' is read even when the piece is unknown, so that its own errors still show. Zero is
    // allowed: it is the very start of the piece.
    if (auto v = scaled(e, "at", 10'000, false, true); v && s.piece >= 0) {
      const layout_piece& p = d_.pieces[static_cast<size_t>(s.piece)];
      // Both values are in micrometres: 300 on a piece of 400 compares 3,000,000 with 4,000,000. A
      // sensor exactly at the end passes. A piece without a usable length is left out, as that
      // error is reported at the piece.
      if (*v > p.length_um && p.length_um > 0) {
        error(*at, "sensor '" + e.name + "' is beyond the end of piece '" + p.name + "'");
      }
      s.at_um = *v;
    }
    d_.sensors.push_back(std::move(s));
  }
}

void reader::read_train(const toml::table& top) {
  const toml::node* node = top.get("train");
  if (node == nullptr) {
    // There is no node to point to, so the error goes to the top of the file.
    error(layout_place{1, 1}, "the file has no [train]: where the train stands at power-on");
    return;
  }
  const toml::table* table = node->as_table();
  if (table == nullptr) {
    error(*node, "'train' must be a table: [train] with 'piece', 'at' and 'faces'");
    return;
  }
  refuse_unknown(*table, TRAIN_KEYS, "[train]");
  // Wrapped as an entry so that the same helpers read this single table. Their messages then call
  // it 'train'.
  const entry e{"train", place_of(node->source()), table};
  if (const toml::node* piece = string_node(e, "piece", true)) {
    const std::string name = *piece->value_exact<std::string>();
    auto p = piece_index_.find(name);
    if (p == piece_index_.end()) {
      std::vector<std::string> names;
      for (const auto& [known, index] : piece_index_) names.push_back(known);
      error(*piece, "no piece is named '" + name + "'" + hint(name, names));
    } else {
      // Set only for a piece that exists. check_reach starts its walk from this index.
      d_.train_piece = p->second;
      if (auto v = scaled(e, "at", 10'000, false, true)) {
        if (*v > d_.pieces[static_cast<size_t>(p->second)].length_um) {
          error(*table->get("at"), "the train is beyond the end of piece '" + name + "'");
        }
        d_.train_at_um = *v;
      }
    }
  }
  if (auto v = scaled(e, "length", 10'000, false, false)) d_.train_length_um = *v;
  // Optional. The text "end" is accepted without a write, so the field then keeps its default.
  if (const toml::node* faces = string_node(e, "faces", false)) {
    const std::string text = *faces->value_exact<std::string>();
    if (text == "start") {
      d_.train_faces = layout_end::start;
    } else if (text != "end") {
      error(
          *faces,
          "'faces' must be \"start\" or \"end\": the end of its piece the train's front points to");
    }
  }
}

void reader::read_speeds(const toml::table& top) {
  const toml::node* node = top.get("speeds");
  if (node == nullptr) return;
  const toml::table* table = node->as_table();
  if (table == nullptr) {
    error(*node, "'speeds' must be a table: [speeds] with lines like 28 = 14.0");
    return;
  }
  for (const auto& [key, value] : *table) {
    const std::string text(key.str());
    // At most three digits, so std::stoi cannot run out of range. Signs and spaces are refused as
    // well, and the limit of 255 makes the step fit a uint8_t.
    const bool digits =
        !text.empty() && text.size() <= 3 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::stoi(text) > 255) {
      error(place_of(key.source()),
            "'" + text + "' is not a speed step: write the step, 0 to 255, then its speed");
      continue;
    }
    if (auto v = scaled(&value, "the speed of step " + text, 10'000, false)) {
      d_.speeds.push_back({static_cast<uint8_t>(std::stoi(text)), *v});
    }
  }
  // The table is ordered by its keys as text, which puts "128" before "28", so the points are
  // sorted by number.
  std::sort(
      d_.speeds.begin(), d_.speeds.end(),
      [](const layout_speed_point& a, const layout_speed_point& b) { return a.step < b.step; });
}

void reader::read_timing(const toml::table& top) {
  const toml::node* node = top.get("timing");
  if (node == nullptr) return;
  const toml::table* table = node->as_table();
  if (table == nullptr) {
    error(*node, "'timing' must be a table: [timing] with 'stay_unit' and 'turnout_throw'");
    return;
  }
  refuse_unknown(*table, TIMING_KEYS, "[timing]");
  const entry e{"timing", place_of(node->source()), table};
  // Seconds to milliseconds: 0.5 becomes 500. The stay unit must be above 0, while the throw time
  // below may be 0.
  if (auto v = scaled(e, "stay_unit", 1000, true, false)) d_.stay_unit_ms = *v;
  if (auto v = scaled(e, "turnout_throw", 1000, false, false)) d_.turnout_throw_ms = *v;
}

// Every piece end joined, every turnout leg joined, every piece in a section,
// and no join inside a section that meets end to end.
void reader::check_wiring() {
  if (plan_unsure_) return;
  for (size_t i = 0; i < d_.pieces.size(); ++i) {
    const layout_piece& p = d_.pieces[i];
    if (p.section < 0)
      error(p.place, "piece '" + p.name + "' is in no section: list it in the 'pieces' of one");
    for (uint8_t end = 0; end < 2; ++end) {
      if (p.ends[end].to == layout_link::kind::none) {
        error(p.place, "'" + p.name + "." + END_NAMES[end] +
                           "' is joined to nothing: join it to a piece or a "
                           "turnout, or write " +
                           END_NAMES[end] + " = \"buffer\" for a buffer stop");
      }
    }
  }
  for (const layout_turnout& t : d_.turnouts) {
    for (uint8_t leg = 0; leg < 3; ++leg) {
      if (t.legs[leg].to == layout_link::kind::none) {
        error(t.place, "turnout '" + t.name + "' has no " + LEG_NAMES[leg] + " leg: give '" +
                           LEG_NAMES[leg] + "' as \"PIECE.start\" or \"PIECE.end\"");
      }
    }
  }
  // The crosswise check indexes sections and pieces without testing for unset values, so it runs
  // only when nothing was reported. Warnings cannot stop it, since they are first made in
  // check_reach.
  if (!r_.errors.empty()) return;
  // Inside one section a piece's end must meet the next piece's start, so
  // that one direction drives the train along both.
  auto crosswise = [this](const layout_link& a, const layout_link& b, layout_place at,
                          const std::string& via) {
    const layout_piece& pa = d_.pieces[static_cast<size_t>(a.index)];
    const layout_piece& pb = d_.pieces[static_cast<size_t>(b.index)];
    // A start meeting an end is right, two like ends are not: with a.end joined to b.end, the
    // direction that runs a towards its end runs b towards its end too, against each other.
    // Between different sections this is allowed.
    if (pa.section != pb.section || a.part != b.part) return;
    error(at, "'" + layout_link_text(d_, a) + "' meets '" + layout_link_text(d_, b) + "'" + via +
                  " inside section '" + d_.sections[static_cast<size_t>(pa.section)].name +
                  "': one direction would drive the train both ways there. Turn one piece round "
                  "(swap its start and end), or put a gap there and wire the far side as the other "
                  "section");
  };
  for (size_t i = 0; i < d_.pieces.size(); ++i) {
    for (uint8_t end = 0; end < 2; ++end) {
      const layout_link& to = d_.pieces[i].ends[end];
      if (to.to != layout_link::kind::piece) continue;
      // Each join is stored at both of its ends, so it is checked from the lower piece index, or
      // the lower end within one piece. In the one-piece ring the start is checked and the end
      // skipped.
      if (to.index < static_cast<int32_t>(i) ||
          (to.index == static_cast<int32_t>(i) && to.part < end))
        continue;
      layout_link self{layout_link::kind::piece, static_cast<int32_t>(i), end};
      crosswise(self, to, d_.pieces[i].place, "");
    }
  }
  for (const layout_turnout& t : d_.turnouts) {
    // Each branch is compared with the common leg. Normal and reverse are not compared with each
    // other, since a turnout passes a train between common and one of them.
    for (uint8_t leg = 1; leg < 3; ++leg) {
      crosswise(t.legs[0], t.legs[leg], t.place, std::string(" through turnout '") + t.name + "'");
    }
  }
}

// Every piece can be reached from where the train stands: a train may set
// every turnout either way and run either way (the sections' directions
// change), so it gets wherever the track is joined. What it cannot get to
// is warned of, with the sensors on it and the turnouts that lead only
// there: the layout still runs.
void reader::check_reach() {
  // The walk indexes with the train's piece and with the legs unchecked, so it depends on the
  // earlier steps having found no error.
  if (!r_.ok() || d_.pieces.empty()) return;
  std::vector<bool> reached(d_.pieces.size());
  std::vector<int32_t> todo{d_.train_piece};
  reached[static_cast<size_t>(d_.train_piece)] = true;
  auto visit = [&](const layout_link& link) {
    if (link.to != layout_link::kind::piece || reached[static_cast<size_t>(link.index)]) return;
    // Marked when queued, not when handled, so a piece enters the list at most once and rings come
    // to an end.
    reached[static_cast<size_t>(link.index)] = true;
    todo.push_back(link.index);
  };
  while (!todo.empty()) {
    // Refers to the piece and not to the list's element, so it stays valid after pop_back and
    // while visit adds more.
    const layout_piece& p = d_.pieces[static_cast<size_t>(todo.back())];
    todo.pop_back();
    for (const layout_link& end : p.ends) {
      if (end.to == layout_link::kind::piece) visit(end);
      if (end.to == layout_link::kind::turnout) {
        // All legs are followed whichever one the train comes from: from normal it can run out
        // through common and come back into reverse. The leg it came by is already marked.
        for (const layout_link& leg : d_.turnouts[static_cast<size_t>(end.index)].legs) visit(leg);
      }
    }
  }
  const std::string& home = d_.pieces[static_cast<size_t>(d_.train_piece)].name;
  for (size_t i = 0; i < d_.pieces.size(); ++i) {
    if (!reached[i]) {
      warning(d_.pieces[i].place, "piece '" + d_.pieces[i].name +
                                      "' is not connected to the piece the train "
                                      "stands on ('" +
                                      home + "')");
    }
  }
  for (const layout_sensor& s : d_.sensors) {
    if (s.on_track && s.piece >= 0 && !reached[static_cast<size_t>(s.piece)]) {
      warning(s.place, "sensor '" + s.name + "' is on piece '" +
                           d_.pieces[static_cast<size_t>(s.piece)].name +
                           "', where the train can never be: it always reads 0");
    }
  }
  for (const layout_turnout& t : d_.turnouts) {
    // Reaching a piece at one leg reaches those at the other two, so the legs are either all
    // reached or all out of reach.
    if (std::none_of(std::begin(t.legs), std::end(t.legs), [&](const layout_link& leg) {
          return reached[static_cast<size_t>(leg.index)];
        })) {
      warning(t.place, "turnout '" + t.name +
                           "' leads only to pieces the train can never get to: throwing it "
                           "moves no train");
    }
  }
}

void reader::read(const toml::table& top) {
  refuse_unknown(top, TOP_KEYS, "the layout file");
  if (const toml::node* name = top.get("name")) {
    if (auto text = name->value_exact<std::string>()) {
      d_.name = *text;
    } else {
      error(*name, "'name' must be a text in quotes");
    }
  }
  // read_plan must come before read_sensors and read_train, which look up piece names. The two
  // checks come last, wiring before reach, because each relies on what was read or reported before
  // it. The order of the rest does not matter, as the errors are sorted by place at the end.
  read_numbers(top);
  read_plan(top);
  read_sensors(top);
  read_speeds(top);
  read_timing(top);
  if (d_.sections.empty())
    error(layout_place{1, 1},
          "the file names no section: [sections.NAME] with 'track' and 'pieces'");
  if (d_.pieces.empty())
    error(layout_place{1, 1},
          "the file names no piece: [pieces.NAME] with 'length', 'start' and 'end'");
  read_train(top);
  check_wiring();
  check_reach();
}

}  // namespace

layout_file_result layout_file_parse(std::string_view text, std::string_view path) {
  layout_file_result result;
  try {
    // Named so that it outlives the reader, whose entries point into it. A syntax error throws
    // before anything is read, so the result then holds that one error and an untouched desc.
    const toml::table top = toml::parse(text, path);
    reader(result).read(top);
  } catch (const toml::parse_error& e) {
    result.errors.push_back(
        {e.source().begin.line, e.source().begin.column, std::string(e.description())});
  }
  // Errors arise step by step, not in file order. The sort is stable, so those at the same place,
  // such as the ones put at 1:1 for missing parts, stay in the order they were found.
  std::stable_sort(result.errors.begin(), result.errors.end(),
                   [](const layout_file_error& a, const layout_file_error& b) {
                     return std::pair(a.line, a.column) < std::pair(b.line, b.column);
                   });
  return result;
}

// Gives path:line:column, then the kind and the message, as in "a.layout.toml:3:10: error: ...".
std::string layout_file_error_text(std::string_view path, const layout_file_error& error) {
  return std::string(path) + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) +
         (error.warning ? ": warning: " : ": error: ") + error.message;
}
