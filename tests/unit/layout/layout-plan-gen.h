// Generated track plans for the tests that put a train on many layouts: the
// model against a walk of the plan, and the sweep against each seed's run.
#pragma once
#include <random>
#include <string>
#include <vector>

namespace layout_plan_gen {

using rng = std::mt19937;

inline int pick(rng& r, int low, int high) { return std::uniform_int_distribution<int>(low, high)(r); }

// A plan: a main line (track 1) from a buffer stop, maybe with a siding off a
// turnout half way, ending at a buffer stop, at a turnout into two buffered
// roads, or at a turnout into a reverse loop (track 2).
inline std::string generate_plan(rng& r, int& sensors, int& turnouts) {
  std::string text;
  std::vector<std::string> main;
  std::vector<std::string> loop;
  std::vector<int> lengths;
  auto piece = [&](const std::string& name, const std::string& start, const std::string& end) {
    const int length = pick(r, 20, 200);
    lengths.push_back(length);
    text += "[pieces." + name + "]\nlength = " + std::to_string(length) + "\nstart = \"" + start +
            "\"\nend = \"" + end + "\"\n";
  };
  const int n = pick(r, 1, 4);
  const int siding_after = n > 1 && pick(r, 0, 1) == 1 ? pick(r, 0, n - 2) : -1;
  const int ending = pick(r, 0, 2);
  turnouts = 0;
  for (int i = 0; i < n; ++i) {
    const std::string name = "m" + std::to_string(i);
    main.push_back(name);
    std::string start = i == 0 ? "buffer" : "m" + std::to_string(i - 1) + ".end";
    std::string end = i + 1 < n ? "m" + std::to_string(i + 1) + ".start" : "buffer";
    if (i == siding_after + 1 && siding_after >= 0) start = "side.normal";
    if (i == siding_after) end = "side.common";
    if (i + 1 == n && ending > 0) end = "far.common";
    piece(name, start, end);
  }
  std::vector<std::string> all = main;
  if (siding_after >= 0) {
    text += "[turnouts.side]\nnumber = 1\n";
    piece("siding", "side.reverse", "buffer");
    main.push_back("siding");
    all.push_back("siding");
    ++turnouts;
  }
  if (ending > 0) text += "[turnouts.far]\nnumber = 2\n";
  if (ending == 1) {
    piece("road_a", "far.normal", "buffer");
    piece("road_b", "far.reverse", "buffer");
    main.push_back("road_a");
    main.push_back("road_b");
    all.push_back("road_a");
    all.push_back("road_b");
    ++turnouts;
  }
  if (ending == 2) {
    const bool two = pick(r, 0, 1) == 1;
    piece("l0", "far.normal", two ? "l1.start" : "far.reverse");
    loop.push_back("l0");
    all.push_back("l0");
    if (two) {
      piece("l1", "l0.end", "far.reverse");
      loop.push_back("l1");
      all.push_back("l1");
    }
    ++turnouts;
  }
  auto list = [](const std::vector<std::string>& names) {
    std::string out = "[";
    for (size_t i = 0; i < names.size(); ++i) out += (i != 0 ? ", \"" : "\"") + names[i] + "\"";
    return out + "]";
  };
  text += "[sections.main]\ntrack = 1\npieces = " + list(main) + "\n";
  if (!loop.empty()) text += "[sections.loop]\ntrack = 2\npieces = " + list(loop) + "\n";
  sensors = pick(r, 2, 8);
  for (int s = 1; s <= sensors; ++s) {
    const size_t p = static_cast<size_t>(pick(r, 0, static_cast<int>(all.size()) - 1));
    text += "[sensors.s" + std::to_string(s) + "]\nnumber = " + std::to_string(s) + "\npiece = \"" +
            all[p] + "\"\nat = " + std::to_string(pick(r, 1, lengths[p] - 1)) + "\n";
  }
  const size_t p = static_cast<size_t>(pick(r, 0, static_cast<int>(all.size()) - 1));
  text += "[train]\npiece = \"" + all[p] +
          "\"\nat = " + std::to_string(pick(r, 1, lengths[p] - 1)) + "\nfaces = \"" +
          (pick(r, 0, 1) == 1 ? "end" : "start") + "\"\n";
  return text;
}

}  // namespace layout_plan_gen
