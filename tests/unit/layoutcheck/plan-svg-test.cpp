// The track plan's picture: every part named, the plan laid out so that a
// turnout opens as a Y and lengths keep to scale, the train's point on its
// piece, and a picture for any layout, however odd, in little time.
#include "report/plan-svg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "layout/layout-file.h"

namespace {

layout_desc example(const std::string& name) {
  std::ifstream in(std::string(EXAMPLES_DIR) + "/" + name + ".layout.toml");
  std::stringstream text;
  text << in.rdbuf();
  layout_file_result r = layout_file_parse(text.str(), name);
  EXPECT_TRUE(r.ok()) << name;
  return r.desc;
}

layout_link to_piece(int32_t piece, layout_end end) {
  return {layout_link::kind::piece, piece, static_cast<uint8_t>(end)};
}
layout_link to_turnout(int32_t turnout, layout_leg leg) {
  return {layout_link::kind::turnout, turnout, static_cast<uint8_t>(leg)};
}
layout_link to_buffer() { return {layout_link::kind::buffer, -1, 0}; }

int32_t add_piece(layout_desc& d, const std::string& name, int64_t cm) {
  layout_piece p;
  p.name = name;
  p.length_um = cm * 10'000;
  d.pieces.push_back(p);
  d.sections[0].pieces.push_back(static_cast<int32_t>(d.pieces.size() - 1));
  return static_cast<int32_t>(d.pieces.size() - 1);
}

// A generated plan: an oval of `ring` pieces, and `turnouts` turnouts cut
// into it, each leading by its reverse leg into a siding, or, every third
// one, into a loop back to a second turnout further round (a passing loop).
layout_desc generated(int ring, int turnouts) {
  layout_desc d;
  d.name = "generated";
  d.sections.push_back({"all", {}, 1, {}});
  for (int i = 0; i < ring; ++i) add_piece(d, "ring_" + std::to_string(i), 60 + (i * 37) % 140);
  for (int i = 0; i < ring; ++i) {
    d.pieces[i].ends[1] = to_piece((i + 1) % ring, layout_end::start);
    d.pieces[(i + 1) % ring].ends[0] = to_piece(i, layout_end::end);
  }
  // Each turnout takes the join after ring piece `at`.
  int made = 0;
  for (int i = 0; made < turnouts && i < ring; ++i) {
    const int at = (i * 7) % ring;
    const int after = (at + 1) % ring;
    if (d.pieces[at].ends[1].to != layout_link::kind::piece) continue;
    const int32_t t = static_cast<int32_t>(d.turnouts.size());
    d.turnouts.push_back({"points_" + std::to_string(t), {}, static_cast<uint8_t>(t + 1), {}});
    d.pieces[at].ends[1] = to_turnout(t, layout_leg::common);
    d.pieces[after].ends[0] = to_turnout(t, layout_leg::normal);
    const int32_t branch = add_piece(d, "branch_" + std::to_string(t), 50 + (t * 53) % 120);
    d.pieces[branch].ends[0] = to_turnout(t, layout_leg::reverse);
    d.pieces[branch].ends[1] = to_buffer();
    d.turnouts[t].legs[0] = to_piece(at, layout_end::end);
    d.turnouts[t].legs[1] = to_piece(after, layout_end::start);
    d.turnouts[t].legs[2] = to_piece(branch, layout_end::start);
    ++made;
  }
  for (int i = 0; i < ring; i += 3) {
    layout_sensor s;
    s.name = "sensor_" + std::to_string(i);
    s.number = static_cast<uint8_t>(i / 3 + 1);
    s.piece = i;
    s.at_um = d.pieces[i].length_um / 2;
    d.sensors.push_back(s);
  }
  d.train_piece = 0;
  return d;
}

// The parts of a layout whose names a picture must show.
std::vector<std::string> names_of(const layout_desc& d) {
  std::vector<std::string> names;
  for (const auto& p : d.pieces) names.push_back(">" + p.name + "<");
  for (const auto& t : d.turnouts) names.push_back(t.name + " (" + std::to_string(t.number) + ")");
  for (const auto& s : d.sensors) names.push_back(s.name + " (" + std::to_string(s.number) + ")");
  for (const auto& a : d.accessories) names.push_back(a.name + " (" + std::to_string(a.number) + ")");
  for (const auto& s : d.sections) names.push_back(s.name + " (" + std::to_string(s.number) + ")");
  return names;
}

TEST(PlanSvg, ShowsEveryPartOfEachShippedLayoutTheSameEachTime) {
  for (const char* name : {"ato-reverse", "oval-crossing", "station-shuttle", "broken-never-home"}) {
    SCOPED_TRACE(name);
    const layout_desc d = example(name);
    const std::string svg = plan_drawing(d).svg();
    for (const std::string& part : names_of(d)) EXPECT_NE(svg.find(part), std::string::npos) << part;
    EXPECT_NE(svg.find(d.name), std::string::npos);
    EXPECT_NE(svg.find("class=\"train\""), std::string::npos);
    EXPECT_EQ(svg, plan_drawing(d).svg());
  }
}

// The turnout opens as a Y: its normal and reverse legs leave it close
// together, the common leg the other way (on an oval's station it turns
// soon after, so only its side is asked).
TEST(PlanSvg, DrawsATurnoutAsAY) {
  for (const char* name : {"ato-reverse", "oval-crossing", "broken-never-home"}) {
    SCOPED_TRACE(name);
    const layout_desc d = example(name);
    const plan_drawing drawing(d);
    for (size_t t = 0; t < d.turnouts.size(); ++t) {
      double dir[3][2] = {};
      for (int leg = 0; leg < 3; ++leg) {
        const layout_link& l = d.turnouts[t].legs[leg];
        const int64_t len = d.pieces[l.index].length_um;
        // A tenth of the piece out from the turnout, and its direction away from it.
        const plan_point at = drawing.point(l.index, l.part ? len : 0);
        const plan_point out = drawing.point(l.index, l.part ? len - len / 10 : len / 10);
        const double dx = out.x - at.x, dy = out.y - at.y, n = std::hypot(dx, dy);
        ASSERT_GT(n, 0);
        dir[leg][0] = dx / n;
        dir[leg][1] = dy / n;
      }
      auto angle = [&](int a, int b) {
        return std::acos(std::clamp(dir[a][0] * dir[b][0] + dir[a][1] * dir[b][1], -1.0, 1.0)) *
               180 / M_PI;
      };
      EXPECT_LT(angle(1, 2), 60) << d.turnouts[t].name;
      EXPECT_GT(angle(0, 1), 90) << d.turnouts[t].name;
      EXPECT_GT(angle(0, 2), 90) << d.turnouts[t].name;
    }
  }
}

// A straight line of pieces is drawn straight and to scale, and a place on a
// piece is its share of the piece's drawn line, the track running towards
// the piece's end.
TEST(PlanSvg, KeepsLengthsToScaleAndPlacesPointsAlongThePiece) {
  const layout_desc d = example("station-shuttle");
  const plan_drawing drawing(d);
  double per_um = 0;
  for (size_t p = 0; p < d.pieces.size(); ++p) {
    const int32_t i = static_cast<int32_t>(p);
    const int64_t len = d.pieces[p].length_um;
    const plan_point a = drawing.point(i, 0), b = drawing.point(i, len), mid = drawing.point(i, len / 4);
    ASSERT_TRUE(a.found && b.found && mid.found);
    const double drawn = std::hypot(b.x - a.x, b.y - a.y);
    if (p == 0) per_um = drawn / static_cast<double>(len);
    EXPECT_NEAR(drawn / static_cast<double>(len), per_um, per_um * 0.1) << d.pieces[p].name;
    EXPECT_NEAR(std::hypot(mid.x - a.x, mid.y - a.y), drawn / 4, drawn * 0.05);
    EXPECT_GT((b.x - a.x) * mid.dx + (b.y - a.y) * mid.dy, 0);
    // Beyond the piece's ends, the ends.
    EXPECT_EQ(drawing.point(i, -5).x, a.x);
    EXPECT_EQ(drawing.point(i, len + 5).y, b.y);
    if (p + 1 < d.pieces.size()) {  // joined: the next piece starts where this one ends
      const plan_point next = drawing.point(i + 1, 0);
      EXPECT_NEAR(next.x, b.x, 1e-9);
      EXPECT_NEAR(next.y, b.y, 1e-9);
    }
  }
  EXPECT_FALSE(drawing.point(-1, 0).found);
  EXPECT_FALSE(drawing.point(static_cast<int32_t>(d.pieces.size()), 0).found);
}

// The train where a run step puts it: the arrow turns with the way it faces.
TEST(PlanSvg, DrawsTheTrainWhereItIsGiven) {
  const layout_desc d = example("ato-reverse");
  const plan_drawing drawing(d);
  const std::string power_on = drawing.svg();
  EXPECT_NE(power_on.find("on station at 30 cm, facing its end"), std::string::npos);
  const std::string loop = drawing.svg("", {3, 1'000'000, layout_end::start});
  EXPECT_NE(loop.find("on loop_far at 100 cm, facing its start"), std::string::npos);
  EXPECT_NE(loop, power_on);
}

// Generated plans up to a hundred pieces: a picture in little time, every
// point inside it, every name in it.
TEST(PlanSvg, DrawsLargePlansQuicklyAndWhole) {
  struct row {
    int ring, turnouts;
  };
  for (const row r : {row{4, 1}, row{28, 12}, row{60, 40}}) {
    SCOPED_TRACE(r.ring);
    const layout_desc d = generated(r.ring, r.turnouts);
    const auto start = std::chrono::steady_clock::now();
    const plan_drawing drawing(d);
    const std::string svg = drawing.svg();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    // Sanitizer and debug builds run slower; the page draws on each edit.
    EXPECT_LT(ms, 2000);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
    for (const std::string& part : names_of(d)) EXPECT_NE(svg.find(part), std::string::npos) << part;
    for (size_t p = 0; p < d.pieces.size(); ++p) {
      for (int64_t at : {int64_t{0}, d.pieces[p].length_um / 3, d.pieces[p].length_um}) {
        const plan_point pt = drawing.point(static_cast<int32_t>(p), at);
        ASSERT_TRUE(pt.found);
        EXPECT_TRUE(pt.x >= 0 && pt.x <= drawing.width() && pt.y >= 0 && pt.y <= drawing.height());
      }
    }
  }
}

// A description no reader would pass still gives a picture: links to parts
// it lacks, pieces of no length, a train off the plan, names that markup or
// UTF-8 would trip over.
TEST(PlanSvg, DrawsAnyDescriptionAndEscapesItsNames) {
  layout_desc d;
  d.name = "odd <plan> & \"co\"";
  d.sections.push_back({"sec\x01tion", {}, 1, {}});
  add_piece(d, "a<b&c", 0);
  add_piece(d, "bad\xff utf8", 100);
  add_piece(d, "zwischen_gleis_\xc3\xa4", 50);
  d.pieces[0].ends[0] = {layout_link::kind::piece, 99, 0};
  d.pieces[0].ends[1] = {layout_link::kind::turnout, 5, 1};
  d.pieces[1].ends[0] = to_piece(1, layout_end::end);  // a loop of one piece
  d.pieces[1].section = 7;
  layout_sensor s;
  s.name = "s&1";
  s.number = 1;
  s.piece = 42;
  d.sensors.push_back(s);
  d.train_piece = 9;
  const plan_drawing drawing(d);
  const std::string svg = drawing.svg();
  EXPECT_NE(svg.find("odd &lt;plan&gt; &amp; &quot;co&quot;"), std::string::npos);
  EXPECT_NE(svg.find(">a&lt;b&amp;c<"), std::string::npos);
  EXPECT_NE(svg.find(">bad? utf8<"), std::string::npos);
  EXPECT_NE(svg.find(">zwischen_gleis_\xc3\xa4<"), std::string::npos);
  EXPECT_NE(svg.find("sec?tion"), std::string::npos);
  EXPECT_EQ(svg.find('\x01'), std::string::npos);
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_EQ(svg.find("class=\"train\""), std::string::npos);  // off the plan: not drawn

  const std::string empty = plan_drawing(layout_desc{}).svg("nothing");
  EXPECT_NE(empty.find("</svg>"), std::string::npos);
}

}  // namespace
