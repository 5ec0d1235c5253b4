// The track plan as a picture.
//
// A layout file says how pieces join and how long they are, never where they
// lie, so the drawing finds a place for them. Each piece becomes a chain of
// points, the joins and turnouts its shared points; the distance along the
// track between every two points is what the drawing tries to keep as the
// straight distance between them (stress majorisation, started from the
// classical scaling of those distances, so there is no random start and the
// same plan gives the same picture). An oval so comes out round, a line
// straight, and lengths roughly to scale. At a turnout its normal and reverse
// legs are held close to each other as on the baseboard, so the turnout
// opens as a Y and a passing loop as two roads side by side.
#include "report/plan-svg.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <queue>
#include <string_view>
#include <utility>

#include "report/xml-text.h"
#include "session/layout-parts.h"

namespace {

// ---- the plan as a graph of points ----------------------------------------

struct graph_edge {
  int to;
  double length;
};

struct plan_graph {
  std::vector<std::vector<graph_edge>> next;  // by point
  std::vector<std::vector<int>> piece_points;  // by piece: its chain, start to end
  std::vector<int> turnout_point;              // by turnout, -1 when on no piece
  // A turnout's normal and reverse legs: the first point out on each, and
  // how far it is from the turnout.
  struct fork {
    int at, normal, reverse;
    double normal_length, reverse_length;
  };
  std::vector<fork> forks;

  std::vector<int> owner;  // by point: the piece it lies within, -1 at a join

  int add_point(int piece = -1) {
    owner.push_back(piece);
    next.emplace_back();
    return static_cast<int>(next.size()) - 1;
  }
  void join(int a, int b, double length) {
    next[a].push_back({b, length});
    next[b].push_back({a, length});
  }
};

// Joined piece ends and turnouts share one point.
struct union_find {
  std::vector<int> up;
  explicit union_find(size_t n) : up(n) {
    for (size_t i = 0; i < n; ++i) up[i] = static_cast<int>(i);
  }
  int find(int a) {
    while (up[a] != a) a = up[a] = up[up[a]];
    return a;
  }
  void unite(int a, int b) {
    a = find(a);
    b = find(b);
    if (a != b) up[std::max(a, b)] = std::min(a, b);
  }
};

// How many points a drawing holds at most, whatever the plan: the layout
// work grows with their square.
constexpr int POINT_BUDGET = 220;
// The angle between a turnout's normal and reverse legs.
constexpr double TURNOUT_ANGLE = 0.45;  // radians, about 26 degrees

bool valid(const layout_desc& d, const layout_link& l) {
  if (l.to == layout_link::kind::piece)
    return l.index >= 0 && static_cast<size_t>(l.index) < d.pieces.size() && l.part < 2;
  if (l.to == layout_link::kind::turnout)
    return l.index >= 0 && static_cast<size_t>(l.index) < d.turnouts.size() && l.part < 3;
  return false;
}

double piece_length(const layout_piece& p) {
  return static_cast<double>(std::max<int64_t>(p.length_um, 1));
}

plan_graph build_graph(const layout_desc& d) {
  const size_t pieces = d.pieces.size();
  const size_t turnouts = d.turnouts.size();
  union_find joined(2 * pieces + turnouts);
  auto end_item = [](size_t piece, int end) { return static_cast<int>(2 * piece) + end; };
  auto turnout_item = [&](size_t t) { return static_cast<int>(2 * pieces + t); };
  for (size_t p = 0; p < pieces; ++p) {
    for (int e = 0; e < 2; ++e) {
      const layout_link& l = d.pieces[p].ends[e];
      if (!valid(d, l)) continue;
      if (l.to == layout_link::kind::piece) joined.unite(end_item(p, e), end_item(l.index, l.part));
      else joined.unite(end_item(p, e), turnout_item(l.index));
    }
  }
  for (size_t t = 0; t < turnouts; ++t) {
    for (const layout_link& l : d.turnouts[t].legs) {
      if (valid(d, l) && l.to == layout_link::kind::piece)
        joined.unite(turnout_item(t), end_item(l.index, l.part));
    }
  }

  plan_graph g;
  std::vector<int> point_of(2 * pieces + turnouts, -1);
  auto point = [&](int item) {
    const int root = joined.find(item);
    if (point_of[root] < 0) point_of[root] = g.add_point();
    return point_of[root];
  };
  // Points along each piece by its share of the whole track, at least two
  // stretches so that two pieces between the same two points part.
  double total = 0;
  for (const layout_piece& p : d.pieces) total += piece_length(p);
  const double budget = std::max<double>(POINT_BUDGET - static_cast<double>(pieces) * 2, pieces);
  g.piece_points.resize(pieces);
  for (size_t p = 0; p < pieces; ++p) {
    const double length = piece_length(d.pieces[p]);
    const int stretches = std::clamp(static_cast<int>(std::lround(length / total * budget)), 2, 12);
    std::vector<int>& chain = g.piece_points[p];
    chain.push_back(point(end_item(p, 0)));
    for (int i = 1; i < stretches; ++i) chain.push_back(g.add_point(static_cast<int>(p)));
    chain.push_back(point(end_item(p, 1)));
    for (int i = 0; i < stretches; ++i) g.join(chain[i], chain[i + 1], length / stretches);
  }
  g.turnout_point.assign(turnouts, -1);
  for (size_t t = 0; t < turnouts; ++t) {
    const int root = joined.find(turnout_item(t));
    g.turnout_point[t] = point_of[root];
  }
  // Each turnout whose normal and reverse legs both lead somewhere.
  for (size_t t = 0; t < turnouts; ++t) {
    const int at = g.turnout_point[t];
    if (at < 0) continue;
    int leg_point[3] = {-1, -1, -1};
    double leg_length[3] = {0, 0, 0};
    for (size_t p = 0; p < pieces; ++p) {
      for (int e = 0; e < 2; ++e) {
        const layout_link& l = d.pieces[p].ends[e];
        if (!valid(d, l) || l.to != layout_link::kind::turnout ||
            static_cast<size_t>(l.index) != t || leg_point[l.part] >= 0)
          continue;
        const std::vector<int>& chain = g.piece_points[p];
        leg_point[l.part] = e == 0 ? chain[1] : chain[chain.size() - 2];
        leg_length[l.part] = piece_length(d.pieces[p]) / static_cast<double>(chain.size() - 1);
      }
    }
    const int n = static_cast<int>(layout_leg::normal), r = static_cast<int>(layout_leg::reverse);
    if (leg_point[n] < 0 || leg_point[r] < 0 || leg_point[n] == leg_point[r]) continue;
    g.forks.push_back({at, leg_point[n], leg_point[r], leg_length[n], leg_length[r]});
  }
  return g;
}

// The distances along the track from the sources (each with its start
// distance) to every point, never through `blocked`.
void shortest(const plan_graph& g, const std::vector<std::pair<int, double>>& sources, int blocked,
              double* row) {
  using item = std::pair<double, int>;
  std::priority_queue<item, std::vector<item>, std::greater<item>> open;
  for (const auto& [at, d] : sources) {
    if (d < row[at]) {
      row[at] = d;
      open.push({d, at});
    }
  }
  while (!open.empty()) {
    const auto [d, at] = open.top();
    open.pop();
    if (d > row[at]) continue;
    for (const graph_edge& e : g.next[at]) {
      if (e.to == blocked || d + e.length >= row[e.to]) continue;
      row[e.to] = d + e.length;
      open.push({row[e.to], e.to});
    }
  }
}

// The distance between every two points (row-major) as the drawing should
// keep it: along the track, except across a turnout's normal and reverse
// legs, which leave it side by side at the turnout's angle, so that two
// points out along them are as far apart as the sides of that angle make
// them. Points that no track joins are set a little beyond the farthest
// pair.
std::vector<double> distances(const plan_graph& g) {
  const size_t n = g.next.size();
  constexpr double NONE = std::numeric_limits<double>::infinity();
  std::vector<double> dist(n * n, NONE);
  for (size_t s = 0; s < n; ++s) shortest(g, {{static_cast<int>(s), 0.0}}, -1, &dist[s * n]);
  std::vector<double> by_normal(n), by_reverse(n);
  const double cosine = std::cos(TURNOUT_ANGLE);
  for (const plan_graph::fork& f : g.forks) {
    std::fill(by_normal.begin(), by_normal.end(), NONE);
    std::fill(by_reverse.begin(), by_reverse.end(), NONE);
    shortest(g, {{f.normal, f.normal_length}}, f.at, by_normal.data());
    shortest(g, {{f.reverse, f.reverse_length}}, f.at, by_reverse.data());
    for (size_t i = 0; i < n; ++i) {
      const double a = by_normal[i];
      if (a == NONE) continue;
      for (size_t j = 0; j < n; ++j) {
        const double b = by_reverse[j];
        if (b == NONE) continue;
        const double side = std::sqrt(std::max(a * a + b * b - 2 * a * b * cosine, 0.0));
        if (side < dist[i * n + j]) dist[i * n + j] = dist[j * n + i] = side;
      }
    }
  }
  double far = 1;
  for (double v : dist)
    if (v != NONE) far = std::max(far, v);
  for (double& v : dist)
    if (v == NONE) v = far * 1.2;
  return dist;
}

// Classical scaling: the two strongest directions of the distances, by
// power iteration from a fixed start.
void classical_start(const std::vector<double>& dist, size_t n, std::vector<double>& x,
                     std::vector<double>& y) {
  std::vector<double> b(n * n);
  std::vector<double> row_mean(n, 0);
  double all_mean = 0;
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      const double sq = dist[i * n + j] * dist[i * n + j];
      b[i * n + j] = sq;
      row_mean[i] += sq;
    }
    all_mean += row_mean[i];
    row_mean[i] /= static_cast<double>(n);
  }
  all_mean /= static_cast<double>(n * n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      b[i * n + j] = -0.5 * (b[i * n + j] - row_mean[i] - row_mean[j] + all_mean);

  std::vector<double>* axes[2] = {&x, &y};
  std::vector<std::vector<double>> found;
  for (int axis = 0; axis < 2; ++axis) {
    std::vector<double> v(n), w(n);
    for (size_t i = 0; i < n; ++i)
      v[i] = std::sin(1.0 + 1.7 * static_cast<double>(i) + axis) + 0.01 * static_cast<double>(i % 7);
    double value = 0;
    for (int round = 0; round < 200; ++round) {
      for (const std::vector<double>& f : found) {  // away from the direction found first
        double along = 0;
        for (size_t i = 0; i < n; ++i) along += v[i] * f[i];
        for (size_t i = 0; i < n; ++i) v[i] -= along * f[i];
      }
      double norm = 0;
      for (double c : v) norm += c * c;
      norm = std::sqrt(norm);
      if (norm < 1e-12) break;
      for (double& c : v) c /= norm;
      for (size_t i = 0; i < n; ++i) {
        double s = 0;
        const double* row = &b[i * n];
        for (size_t j = 0; j < n; ++j) s += row[j] * v[j];
        w[i] = s;
      }
      double next_value = 0;
      for (size_t i = 0; i < n; ++i) next_value += w[i] * v[i];
      std::swap(v, w);
      if (round > 10 && std::fabs(next_value - value) <= 1e-9 * std::fabs(next_value)) {
        value = next_value;
        break;
      }
      value = next_value;
    }
    double norm = 0;
    for (double c : v) norm += c * c;
    norm = std::sqrt(norm);
    if (norm > 0)
      for (double& c : v) c /= norm;
    const double scale = std::sqrt(std::max(value, 0.0));
    std::vector<double>& out = *axes[axis];
    out.resize(n);
    for (size_t i = 0; i < n; ++i) out[i] = v[i] * scale;
    found.push_back(v);
  }
}

// Stress majorisation, one point at a time: each point moves to where its
// distances to all others are best kept, the near ones weighing most.
void majorise(const std::vector<double>& dist, const std::vector<int>& owner, size_t n,
              std::vector<double>& x, std::vector<double>& y) {
  // Points on top of each other have no direction between them: part them,
  // each piece's points all the same way, so that two pieces alike (the
  // two roads of a station) part whole and do not cross each other.
  double far = 0;
  for (double v : dist) far = std::max(far, v);
  for (size_t i = 0; i < n; ++i) {
    const double turn = owner[i] < 0 ? static_cast<double>(i) : 2.4 * owner[i];
    x[i] += 2e-2 * far * std::cos(turn);
    y[i] += 2e-2 * far * std::sin(turn);
  }
  double last = std::numeric_limits<double>::max();
  for (int round = 0; round < 1000; ++round) {
    double moved = 0, extent = 0;
    for (size_t i = 0; i < n; ++i) {
      double sx = 0, sy = 0, sw = 0;
      const double* row = &dist[i * n];
      for (size_t j = 0; j < n; ++j) {
        if (j == i || row[j] <= 0) continue;
        const double w = 1 / (row[j] * row[j]);
        const double ex = x[i] - x[j], ey = y[i] - y[j];
        const double len = std::sqrt(ex * ex + ey * ey);
        sw += w;
        if (len > 1e-9) {
          sx += w * (x[j] + row[j] * ex / len);
          sy += w * (y[j] + row[j] * ey / len);
        } else {
          sx += w * x[j];
          sy += w * y[j];
        }
      }
      if (sw <= 0) continue;
      const double nx = sx / sw, ny = sy / sw;
      moved += std::fabs(nx - x[i]) + std::fabs(ny - y[i]);
      extent = std::max({extent, std::fabs(nx), std::fabs(ny)});
      x[i] = nx;
      y[i] = ny;
    }
    if (moved <= 1e-5 * std::max(extent, 1.0) * static_cast<double>(n)) break;
    if (round > 4000 && moved > last * 0.999 && moved < 1e-3 * extent * static_cast<double>(n)) break;
    last = moved;
  }
}

// ---- drawing ----------------------------------------------------------------

// Coordinates as tenths, so the bytes do not depend on how a number prints.
std::string num(double v) {
  long long tenths = std::llround(v * 10);
  std::string out;
  if (tenths < 0) {
    out += '-';
    tenths = -tenths;
  }
  out += std::to_string(tenths / 10);
  if (tenths % 10) out += "." + std::to_string(tenths % 10);
  return out;
}

// A name as the picture shows it: kept as written when it is UTF-8 without
// control characters, else with every such byte as '?'.
std::string text(std::string_view s) {
  bool plain = true;
  size_t i = 0;
  while (plain && i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int more = c < 0x80 ? 0 : c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2
                   : c >= 0xF0 && c < 0xF5 ? 3 : -1;
    plain = more >= 0 && c >= 0x20 && c != 0x7F && i + more < s.size();
    for (int k = 1; plain && k <= more; ++k)
      plain = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    i += static_cast<size_t>(more) + 1;
  }
  return xml_text(s, plain ? xml_bytes::kept : xml_bytes::printable);
}

// A label's width on the picture, for placing it clear of others.
double text_width(const std::string& s, double size) {
  size_t chars = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
  return static_cast<double>(chars) * size * 0.6;
}

// The sections' colours, by section; a third section and beyond take the
// palette round again.
constexpr const char* SECTION_COLOURS[] = {"#1f5fa8", "#d0661a", "#2e8b3c", "#8e44ad",
                                           "#b8860b", "#c0392b"};
const char* section_colour(int32_t section) {
  constexpr int count = static_cast<int>(sizeof SECTION_COLOURS / sizeof SECTION_COLOURS[0]);
  return SECTION_COLOURS[section >= 0 ? section % count : 0];
}

constexpr double FONT = 11;
constexpr double MARGIN = 24;
constexpr double PLAN_WIDTH = 720;   // the plan's room at most
constexpr double PLAN_HEIGHT = 480;
constexpr double HEAD = 34;          // the title's room above the plan

struct box {
  double x0, y0, x1, y1;
  bool meets(const box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// Whether the segment from (ax, ay) to (bx, by) passes through `b`.
bool segment_meets(double ax, double ay, double bx, double by, const box& b) {
  double t0 = 0, t1 = 1;
  const double dx = bx - ax, dy = by - ay;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {ax - b.x0, b.x1 - ax, ay - b.y0, b.y1 - ay};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  return true;
}

// Labels set where they cover neither another label nor the track, the
// first free place of those offered, else the first offered.
class label_room {
 public:
  explicit label_room(const std::vector<plan_drawing::piece_line>& lines) : lines_(lines) {}

  // A label of `width` centred at one of the places (x, y): the place taken.
  std::pair<double, double> place(const std::vector<std::pair<double, double>>& places,
                                  double width) {
    for (const auto& [x, y] : places) {
      const box b{x - width / 2 - 1, y - FONT * 0.8, x + width / 2 + 1, y + FONT * 0.3};
      if (free(b)) {
        taken_.push_back(b);
        return {x, y};
      }
    }
    const auto [x, y] = places.front();
    taken_.push_back({x - width / 2, y - FONT * 0.8, x + width / 2, y + FONT * 0.3});
    return {x, y};
  }
  void take(const box& b) { taken_.push_back(b); }

 private:
  bool free(const box& b) const {
    for (const box& t : taken_)
      if (t.meets(b)) return false;
    for (const plan_drawing::piece_line& l : lines_)
      for (size_t i = 1; i < l.xs.size(); ++i)
        if (segment_meets(l.xs[i - 1], l.ys[i - 1], l.xs[i], l.ys[i], b)) return false;
    return true;
  }
  const std::vector<plan_drawing::piece_line>& lines_;
  std::vector<box> taken_;
};

// Places beside the track at (x, y) with direction (dx, dy): either side,
// further out each time.
std::vector<std::pair<double, double>> beside(double x, double y, double dx, double dy,
                                              double width, int prefer) {
  std::vector<std::pair<double, double>> places;
  const double nx = -dy, ny = dx;  // the left hand going towards the piece's end
  for (double out : {11.0, 20.0, 32.0, 46.0}) {
    for (int side : {prefer, -prefer}) {
      // Sideways a label's width counts half: its centre moves with it.
      const double reach = out + std::fabs(nx) * width / 2;
      places.push_back({x + side * nx * reach, y + side * ny * reach + FONT * 0.35});
    }
  }
  for (double along : {-1.0, 1.0}) {
    const double reach = width / 2 + 14;
    places.push_back({x + along * dx * reach, y + along * dy * reach - 10});
  }
  return places;
}

}  // namespace

plan_drawing::plan_drawing(const layout_desc& desc) : desc_(desc) {
  const plan_graph g = build_graph(desc_);
  const size_t n = g.next.size();
  std::vector<double> x(n, 0), y(n, 0);
  if (n > 1) {
    const std::vector<double> dist = distances(g);
    classical_start(dist, n, x, y);
    majorise(dist, g.owner, n, x, y);
  }

  // Turned so that the plan lies along its long side, the train at power-on
  // on the left and low.
  double cx = 0, cy = 0;
  for (size_t i = 0; i < n; ++i) {
    cx += x[i];
    cy += y[i];
  }
  if (n) {
    cx /= static_cast<double>(n);
    cy /= static_cast<double>(n);
  }
  double sxx = 0, syy = 0, sxy = 0;
  for (size_t i = 0; i < n; ++i) {
    x[i] -= cx;
    y[i] -= cy;
    sxx += x[i] * x[i];
    syy += y[i] * y[i];
    sxy += x[i] * y[i];
  }
  const double angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
  const double c = std::cos(angle), s = std::sin(angle);
  for (size_t i = 0; i < n; ++i) {
    const double rx = x[i] * c + y[i] * s, ry = -x[i] * s + y[i] * c;
    x[i] = rx;
    y[i] = ry;
  }

  // Each piece's line in plan units (micrometres), its points spaced by run.
  lines_.resize(desc_.pieces.size());
  for (size_t p = 0; p < desc_.pieces.size(); ++p) {
    piece_line& l = lines_[p];
    for (int at : g.piece_points[p]) {
      l.xs.push_back(x[at]);
      l.ys.push_back(y[at]);
    }
  }
  const plan_point train = point(desc_.train_piece, desc_.train_at_um);
  const bool flip_x = train.found && train.x > 1e-6 * std::max(std::fabs(train.x), 1.0);
  const bool flip_y = train.found && train.y < -1e-6 * std::max(std::fabs(train.y), 1.0);

  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  for (piece_line& l : lines_) {
    for (size_t i = 0; i < l.xs.size(); ++i) {
      if (flip_x) l.xs[i] = -l.xs[i];
      if (flip_y) l.ys[i] = -l.ys[i];
      x0 = any ? std::min(x0, l.xs[i]) : l.xs[i];
      x1 = any ? std::max(x1, l.xs[i]) : l.xs[i];
      y0 = any ? std::min(y0, l.ys[i]) : l.ys[i];
      y1 = any ? std::max(y1, l.ys[i]) : l.ys[i];
      any = true;
    }
  }
  const double span_x = std::max(x1 - x0, 1.0), span_y = std::max(y1 - y0, 1.0);
  const double scale = std::min(PLAN_WIDTH / span_x, PLAN_HEIGHT / span_y);
  const double plan_w = span_x * scale, plan_h = span_y * scale;
  // Room around the plan for the labels beside its edges: a label stands
  // off the track by at most its own width and a little.
  double widest = text_width("train", FONT);
  for (const layout_sensor& sensor : desc_.sensors)
    if (sensor.on_track) widest = std::max(widest, text_width(sensor.name + " (255)", FONT - 1));
  for (const layout_piece& piece : desc_.pieces) widest = std::max(widest, text_width(piece.name, FONT));
  for (const layout_turnout& turnout : desc_.turnouts)
    widest = std::max(widest, text_width(turnout.name + " (255)", FONT));
  const double left = MARGIN + widest + 30, top = HEAD + 56;
  for (piece_line& l : lines_) {
    for (size_t i = 0; i < l.xs.size(); ++i) {
      l.xs[i] = left + (l.xs[i] - x0) * scale;
      l.ys[i] = top + (l.ys[i] - y0) * scale;
    }
    l.run.assign(l.xs.size(), 0);
    for (size_t i = 1; i < l.xs.size(); ++i)
      l.run[i] = l.run[i - 1] + std::hypot(l.xs[i] - l.xs[i - 1], l.ys[i] - l.ys[i - 1]);
  }
  turnout_x_.assign(desc_.turnouts.size(), -1);
  turnout_y_.assign(desc_.turnouts.size(), -1);
  for (size_t t = 0; t < desc_.turnouts.size(); ++t) {
    const int at = g.turnout_point[t];
    if (at < 0) continue;
    double tx = flip_x ? -x[at] : x[at], ty = flip_y ? -y[at] : y[at];
    turnout_x_[t] = left + (tx - x0) * scale;
    turnout_y_[t] = top + (ty - y0) * scale;
  }
  plan_left_ = left + plan_w + widest + 50;
  // The list beside the plan: a line a section, a heading and a line a part
  // for the sensors off the track and the accessories.
  double list_h = HEAD + 20 + 18 * static_cast<double>(desc_.sections.size());
  size_t off_track = 0, longest = 16;
  for (const layout_sensor& sensor : desc_.sensors) {
    if (sensor.on_track) continue;
    ++off_track;
    longest = std::max(longest, sensor.name.size() + 6);
  }
  for (const layout_accessory& accessory : desc_.accessories)
    longest = std::max(longest, accessory.name.size() + 6);
  for (const layout_section& section : desc_.sections)
    longest = std::max(longest, section.name.size() + 11);
  if (off_track) list_h += 28 + 16 * static_cast<double>(off_track);
  if (!desc_.accessories.empty()) list_h += 28 + 16 * static_cast<double>(desc_.accessories.size());
  width_ = plan_left_ + static_cast<double>(longest) * FONT * 0.6 + MARGIN;
  height_ = std::max(top + plan_h + 66, list_h + MARGIN);
}

plan_train plan_drawing::power_on() const {
  return {desc_.train_piece, desc_.train_at_um, desc_.train_faces};
}

plan_point plan_drawing::point(int32_t piece, int64_t at_um) const {
  plan_point out;
  if (piece < 0 || static_cast<size_t>(piece) >= lines_.size()) return out;
  const piece_line& l = lines_[piece];
  if (l.xs.size() < 2) return out;
  const int64_t length = std::max<int64_t>(desc_.pieces[piece].length_um, 1);
  const double share = static_cast<double>(std::clamp<int64_t>(at_um, 0, length)) /
                       static_cast<double>(length);
  // Along the chain by its points (each stands for an equal stretch of the
  // piece), so a place keeps its share of the piece however the line bends.
  const double along = share * static_cast<double>(l.xs.size() - 1);
  const size_t i = std::min(static_cast<size_t>(along), l.xs.size() - 2);
  const double f = along - static_cast<double>(i);
  out.found = true;
  out.x = l.xs[i] + (l.xs[i + 1] - l.xs[i]) * f;
  out.y = l.ys[i] + (l.ys[i + 1] - l.ys[i]) * f;
  const double dx = l.xs[i + 1] - l.xs[i], dy = l.ys[i + 1] - l.ys[i];
  const double len = std::hypot(dx, dy);
  if (len > 1e-9) {
    out.dx = dx / len;
    out.dy = dy / len;
  }
  return out;
}

std::string plan_drawing::svg(const std::string& title, const plan_train& train) const {
  const layout_parts parts(desc_);
  label_room room(lines_);
  std::string o;
  const std::string heading = text(title.empty() ? desc_.name : title);
  o += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  o += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width_) + "\" height=\"" +
       num(height_) + "\" viewBox=\"0 0 " + num(width_) + " " + num(height_) +
       "\" font-family=\"sans-serif\" font-size=\"" + num(FONT) + "\">\n";
  o += "<title>" + (heading.empty() ? std::string("track plan") : heading) + "</title>\n";
  o += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  o += "<text x=\"" + num(MARGIN) + "\" y=\"" + num(MARGIN) +
       "\" font-size=\"15\" font-weight=\"bold\">" + heading + "</text>\n";

  // The track, each section in its colour.
  o += "<g class=\"pieces\" fill=\"none\" stroke-width=\"4\" stroke-linecap=\"round\" "
       "stroke-linejoin=\"round\">\n";
  for (size_t p = 0; p < lines_.size(); ++p) {
    const layout_piece& piece = desc_.pieces[p];
    const piece_line& l = lines_[p];
    std::string section_name;
    if (piece.section >= 0 && static_cast<size_t>(piece.section) < desc_.sections.size())
      section_name = desc_.sections[piece.section].name;
    o += "<polyline class=\"piece\" data-piece=\"" + std::to_string(p) + "\" stroke=\"" +
         section_colour(piece.section) + "\" points=\"";
    for (size_t i = 0; i < l.xs.size(); ++i) o += (i ? " " : "") + num(l.xs[i]) + "," + num(l.ys[i]);
    o += "\"><title>" + text(piece.name) + ": " + num(static_cast<double>(piece.length_um) / 1e4) +
         " cm, section " + text(section_name) + "</title></polyline>\n";
  }
  o += "</g>\n";

  // Buffer stops: a bar across the track's end.
  o += "<g class=\"buffers\" stroke=\"#222222\" stroke-width=\"5\">\n";
  for (size_t p = 0; p < lines_.size(); ++p) {
    for (int e = 0; e < 2; ++e) {
      if (desc_.pieces[p].ends[e].to != layout_link::kind::buffer) continue;
      const plan_point at = point(static_cast<int32_t>(p), e ? desc_.pieces[p].length_um : 0);
      if (!at.found) continue;
      const double nx = -at.dy * 8, ny = at.dx * 8;
      o += "<line x1=\"" + num(at.x + nx) + "\" y1=\"" + num(at.y + ny) + "\" x2=\"" +
           num(at.x - nx) + "\" y2=\"" + num(at.y - ny) + "\"><title>buffer stop at " +
           text(desc_.pieces[p].name) + (e ? " end" : " start") + "</title></line>\n";
      room.take({at.x - 9, at.y - 9, at.x + 9, at.y + 9});
    }
  }
  o += "</g>\n";

  // Turnouts: the point where the legs part, the normal leg marked n and the
  // reverse leg r where it leaves.
  o += "<g class=\"turnouts\">\n";
  for (size_t t = 0; t < desc_.turnouts.size(); ++t) {
    const layout_turnout& turnout = desc_.turnouts[t];
    if (turnout_x_[t] < 0) continue;
    const double tx = turnout_x_[t], ty = turnout_y_[t];
    const std::string label = text(parts.label(layout_part_kind::turnout, turnout.number));
    // Where each leg is a little way out from the turnout: the reverse leg's
    // first stretch is dashed, and each leg is lettered on its outer side.
    struct leg_mark {
      bool normal;
      size_t piece;
      plan_point at;
    };
    std::vector<leg_mark> legs;
    for (size_t p = 0; p < desc_.pieces.size(); ++p) {
      for (int e = 0; e < 2; ++e) {
        const layout_link& l = desc_.pieces[p].ends[e];
        if (l.to != layout_link::kind::turnout || l.index != static_cast<int32_t>(t)) continue;
        if (l.part != static_cast<uint8_t>(layout_leg::normal) &&
            l.part != static_cast<uint8_t>(layout_leg::reverse))
          continue;
        const piece_line& line = lines_[p];
        const double whole = line.run.empty() ? 0 : line.run.back();
        const double reach = std::min(22.0, whole * 0.45);
        const auto um = static_cast<int64_t>(
            whole > 0 ? reach / whole * static_cast<double>(desc_.pieces[p].length_um) : 0);
        const plan_point at =
            point(static_cast<int32_t>(p), e ? desc_.pieces[p].length_um - um : um);
        if (at.found) legs.push_back({l.part == static_cast<uint8_t>(layout_leg::normal), p, at});
      }
    }
    for (const leg_mark& leg : legs) {
      double ox = 0, oy = 0;  // away from the other legs
      for (const leg_mark& other : legs) {
        ox += leg.at.x - other.at.x;
        oy += leg.at.y - other.at.y;
      }
      double len = std::hypot(ox, oy);
      if (len < 1e-6) {
        ox = -leg.at.dy;
        oy = leg.at.dx;
        len = 1;
      }
      const double lx = leg.at.x + ox / len * 9, ly = leg.at.y + oy / len * 9;
      if (!leg.normal) {
        o += "<line class=\"reverse\" x1=\"" + num(tx) + "\" y1=\"" + num(ty) + "\" x2=\"" +
             num(leg.at.x) + "\" y2=\"" + num(leg.at.y) +
             "\" stroke=\"#ffffff\" stroke-width=\"1.5\" stroke-dasharray=\"3 3\"/>\n";
      }
      o += "<text class=\"leg\" x=\"" + num(lx) + "\" y=\"" + num(ly + 3.5) +
           "\" font-size=\"10\" font-weight=\"bold\" text-anchor=\"middle\" fill=\"#555555\">" +
           (leg.normal ? "N" : "R") + "<title>" + label + ": " + (leg.normal ? "normal" : "reverse") +
           " leg, " + text(desc_.pieces[leg.piece].name) + "</title></text>\n";
      room.take({lx - 5, ly - 5, lx + 5, ly + 5});
    }
    o += "<circle class=\"turnout\" cx=\"" + num(tx) + "\" cy=\"" + num(ty) +
         "\" r=\"5\" fill=\"#ffffff\" stroke=\"#222222\" stroke-width=\"2\"><title>turnout " +
         label + "</title></circle>\n";
    room.take({tx - 6, ty - 6, tx + 6, ty + 6});
  }
  o += "</g>\n";

  // Sensors on the track: a mark across it.
  struct mark {
    double x, y, dx, dy;
    std::string label;
  };
  std::vector<mark> sensor_marks;
  o += "<g class=\"sensors\">\n";
  for (const layout_sensor& sensor : desc_.sensors) {
    if (!sensor.on_track) continue;
    const plan_point at = point(sensor.piece, sensor.at_um);
    if (!at.found) continue;
    const std::string label = text(parts.label(layout_part_kind::sensor, sensor.number));
    const double nx = -at.dy * 6, ny = at.dx * 6;
    o += "<line class=\"sensor\" x1=\"" + num(at.x + nx) + "\" y1=\"" + num(at.y + ny) +
         "\" x2=\"" + num(at.x - nx) + "\" y2=\"" + num(at.y - ny) +
         "\" stroke=\"#111111\" stroke-width=\"2.5\"><title>sensor " + label + "</title></line>\n";
    room.take({at.x - 4, at.y - 4, at.x + 4, at.y + 4});
    sensor_marks.push_back({at.x, at.y, at.dx, at.dy, label});
  }
  o += "</g>\n";

  // The train: an arrow the way it faces.
  const plan_point t = point(train.piece, train.at_um);
  std::string train_text;
  if (t.found) {
    const double f = train.faces == layout_end::end ? 1 : -1;
    const double dx = t.dx * f, dy = t.dy * f, nx = -dy, ny = dx;
    const double tipx = t.x + dx * 11, tipy = t.y + dy * 11;
    const double bx = t.x - dx * 7, by = t.y - dy * 7;
    train_text += "<g class=\"train\"><polygon points=\"" + num(tipx) + "," + num(tipy) + " " +
                  num(bx + nx * 7) + "," + num(by + ny * 7) + " " + num(bx - nx * 7) + "," +
                  num(by - ny * 7) +
                  "\" fill=\"#e0b000\" stroke=\"#222222\" stroke-width=\"1.5\"><title>the train, on " +
                  text(desc_.pieces[train.piece].name) + " at " +
                  num(static_cast<double>(train.at_um) / 1e4) + " cm, facing its " +
                  (train.faces == layout_end::end ? "end" : "start") + "</title></polygon>";
    room.take({t.x - 12, t.y - 12, t.x + 12, t.y + 12});
  }

  // The names: sensors first, close to their marks, then pieces and turnouts.
  o += "<g class=\"labels\" text-anchor=\"middle\">\n";
  for (const mark& m : sensor_marks) {
    const double w = text_width(m.label, FONT - 1);
    const auto [lx, ly] = room.place(beside(m.x, m.y, m.dx, m.dy, w, 1), w);
    o += "<text class=\"sensor-name\" x=\"" + num(lx) + "\" y=\"" + num(ly) +
         "\" font-size=\"10\" fill=\"#111111\">" + m.label + "</text>\n";
  }
  for (size_t p = 0; p < lines_.size(); ++p) {
    const layout_piece& piece = desc_.pieces[p];
    const plan_point mid = point(static_cast<int32_t>(p), piece.length_um / 2);
    if (!mid.found) continue;
    const std::string name = text(piece.name);
    const double w = text_width(piece.name, FONT);
    const auto [lx, ly] = room.place(beside(mid.x, mid.y, mid.dx, mid.dy, w, -1), w);
    o += "<text class=\"piece-name\" x=\"" + num(lx) + "\" y=\"" + num(ly) + "\" fill=\"" +
         section_colour(piece.section) + "\">" + name + "</text>\n";
  }
  for (size_t tn = 0; tn < desc_.turnouts.size(); ++tn) {
    if (turnout_x_[tn] < 0) continue;
    const std::string label = text(parts.label(layout_part_kind::turnout, desc_.turnouts[tn].number));
    const double w = text_width(label, FONT);
    std::vector<std::pair<double, double>> places;
    for (double out : {16.0, 28.0, 42.0}) {
      places.push_back({turnout_x_[tn], turnout_y_[tn] - out + 4});
      places.push_back({turnout_x_[tn], turnout_y_[tn] + out + 4});
      places.push_back({turnout_x_[tn] - w / 2 - out + 8, turnout_y_[tn] + 4});
      places.push_back({turnout_x_[tn] + w / 2 + out - 8, turnout_y_[tn] + 4});
    }
    const auto [lx, ly] = room.place(places, w);
    o += "<text class=\"turnout-name\" x=\"" + num(lx) + "\" y=\"" + num(ly) +
         "\" font-weight=\"bold\">" + label + "</text>\n";
  }
  if (t.found) {
    const double w = text_width("train", FONT);
    const auto [lx, ly] = room.place(beside(t.x, t.y, t.dx, t.dy, w, 1), w);
    train_text += "<text x=\"" + num(lx) + "\" y=\"" + num(ly) +
                  "\" text-anchor=\"middle\" font-weight=\"bold\" fill=\"#806000\">train</text>";
  }
  o += "</g>\n";
  if (t.found) o += train_text + "</g>\n";

  // Beside the plan: the sections with their colours, and the parts that are
  // not on the track.
  double ly = HEAD + 20;
  const double lx = plan_left_;
  o += "<g class=\"legend\">\n";
  o += "<text x=\"" + num(lx) + "\" y=\"" + num(ly) + "\" font-weight=\"bold\">Track sections</text>\n";
  for (const layout_section& section : desc_.sections) {
    ly += 18;
    const int32_t index = static_cast<int32_t>(&section - desc_.sections.data());
    o += "<line x1=\"" + num(lx) + "\" y1=\"" + num(ly - 4) + "\" x2=\"" + num(lx + 22) +
         "\" y2=\"" + num(ly - 4) + "\" stroke=\"" + section_colour(index) +
         "\" stroke-width=\"4\"/>\n";
    o += "<text class=\"section-name\" x=\"" + num(lx + 28) + "\" y=\"" + num(ly) + "\">" +
         text(parts.label(layout_part_kind::track, section.number)) + "</text>\n";
  }
  auto list = [&](const char* heading_text, const std::vector<std::string>& names) {
    if (names.empty()) return;
    ly += 28;
    o += "<text x=\"" + num(lx) + "\" y=\"" + num(ly) + "\" font-weight=\"bold\">" + heading_text +
         "</text>\n";
    for (const std::string& name : names) {
      ly += 16;
      o += "<text class=\"part-name\" x=\"" + num(lx) + "\" y=\"" + num(ly) + "\">" + name +
           "</text>\n";
    }
  };
  std::vector<std::string> off_track, accessories;
  for (const layout_sensor& sensor : desc_.sensors)
    if (!sensor.on_track)
      off_track.push_back(text(parts.label(layout_part_kind::sensor, sensor.number)));
  for (const layout_accessory& accessory : desc_.accessories)
    accessories.push_back(text(parts.label(layout_part_kind::accessory, accessory.number)));
  list("Sensors off the track", off_track);
  list("Accessories", accessories);
  o += "</g>\n";
  o += "</svg>\n";
  return o;
}
