// The track plan of a layout as a picture: the pieces laid out on the plane
// from how they join (no coordinates are written in a layout file), drawn as
// SVG with every part named, and the train where it stands. The page keeps
// one drawing per layout and asks it where a point of the plan is on the
// picture, to move the train along the track as a run is stepped through.
//
// Standard library only: the page's engine and the Windows build take it as
// it is. The same layout gives the same drawing, byte for byte.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "session/session.h"

// Where a point of the plan is on the picture (the SVG's user units, y
// downwards) and which way the track runs there: (dx, dy) is the unit vector
// towards the piece's end. `found` is false for a piece the layout lacks.
struct plan_point {
  bool found = false;
  double x = 0;
  double y = 0;
  double dx = 1;
  double dy = 0;
};

// A train on the plan: its piece, its place on it from the piece's start,
// and the end of the piece its front faces.
struct plan_train {
  int32_t piece = 0;
  int64_t at_um = 0;
  layout_end faces = layout_end::end;
};

class plan_drawing {
 public:
  // Lays the plan out. Any layout_desc gives a drawing, however crowded;
  // links to pieces or turnouts it lacks are left undrawn.
  explicit plan_drawing(const layout_desc& desc);

  // The point `at_um` micrometres from the start of `piece` (clamped to the
  // piece).
  plan_point point(int32_t piece, int64_t at_um) const;

  // The train at power-on, as the layout places it.
  plan_train power_on() const;

  // The picture, with the train at `train`. `title` heads it (the layout's
  // name when "").
  std::string svg(const std::string& title, const plan_train& train) const;
  // The picture with the train at power-on.
  std::string svg(const std::string& title = "") const { return svg(title, power_on()); }

  // The picture's size in user units.
  double width() const { return width_; }
  double height() const { return height_; }

  // One piece as drawn: the points of its line from its start to its end.
  struct piece_line {
    std::vector<double> xs, ys;
    std::vector<double> run;  // the length of the line up to each point
  };

 private:
  layout_desc desc_;
  std::vector<piece_line> lines_;  // by piece, in the picture's units
  std::vector<double> turnout_x_, turnout_y_;
  double width_ = 0, height_ = 0;
  double plan_left_ = 0;  // where the list of parts beside the plan begins
};
