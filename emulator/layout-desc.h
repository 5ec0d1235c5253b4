// A layout as the layout model takes it: the track plan, the numbered parts
// the controller commands, the train at power-on and the timing. Plain
// standard types only, so the emulator layer can hold it; the layout file's
// reader (layout/layout-file) fills it and checks it first, so the model may
// rely on every index being valid and every piece end being connected.
//
// Units are whole numbers: lengths and positions in micrometres, speeds in
// micrometres per second, decelerations in micrometres per second squared,
// times in milliseconds.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The two ends of a piece of track: a piece runs from its start to its end,
// and positions on it are measured from its start.
enum class layout_end : uint8_t { start = 0, end = 1 };
// The three legs of a turnout: the train goes from common to the leg the
// turnout is set to, and from either leg to common.
enum class layout_leg : uint8_t { common = 0, normal = 1, reverse = 2 };

// What a piece end is joined to.
struct layout_link {
  enum class kind : uint8_t { none, buffer, piece, turnout };
  kind to = kind::none;
  int32_t index = -1;  // the piece or the turnout
  uint8_t part = 0;    // a piece's layout_end, or a turnout's layout_leg
  bool operator==(const layout_link&) const = default;
};

// Where something stands in the file, for whoever reports on it.
struct layout_place {
  uint32_t line = 0;
  uint32_t column = 0;
};

struct layout_piece {
  std::string name;
  layout_place place;
  int64_t length_um = 0;
  int32_t section = 0;  // index into layout_desc::sections
  layout_link ends[2];  // by layout_end
};

struct layout_section {
  std::string name;
  layout_place place;
  uint8_t number = 1;  // the controller's track 1 or 2
  std::vector<int32_t> pieces;
};

struct layout_turnout {
  std::string name;
  layout_place place;
  uint8_t number = 0;
  // The piece end at each leg (by layout_leg): link kind piece.
  layout_link legs[3];
};

struct layout_sensor {
  std::string name;
  layout_place place;
  uint8_t number = 0;
  bool on_track = true;  // false: a button or a detector the train never passes
  int32_t piece = -1;    // on-track only
  int64_t at_um = 0;     // from the piece's start
};

struct layout_accessory {
  std::string name;
  layout_place place;
  uint8_t number = 0;
};

// How a train brakes from its brake sensor: it slows by `deceleration` down to
// the creep speed, creeps on and halts at the stop sensor.
struct layout_braking {
  std::string name;
  layout_place place;
  uint8_t number = 0;
  int64_t deceleration_um_s2 = 50'000;
  int64_t creep_um_s = 20'000;
};

// One point of the speed table; speeds between points are interpolated.
struct layout_speed_point {
  uint8_t step = 0;
  int64_t um_s = 0;
};

struct layout_desc {
  std::string name;
  std::vector<layout_section> sections;
  std::vector<layout_piece> pieces;
  std::vector<layout_turnout> turnouts;
  std::vector<layout_sensor> sensors;
  std::vector<layout_accessory> accessories;
  std::vector<layout_braking> brakings;
  // Sorted by step; empty means the default table (layout_speed_of).
  std::vector<layout_speed_point> speeds;
  // The train at power-on: a point (its locomotive's contact) on a piece,
  // facing towards one end of it.
  int32_t train_piece = 0;
  int64_t train_at_um = 0;
  layout_end train_faces = layout_end::end;
  // The train reaches back this far along the track behind its contact
  // (behind the way it faces): the turnouts and gaps under it.
  int64_t train_length_um = 300'000;
  // How long one unit of `S` lasts, and one turnout throw.
  int64_t stay_unit_ms = 100;
  int64_t turnout_throw_ms = 1000;
};

// The default speed table: each speed step is 0.5 cm/s.
inline constexpr int64_t LAYOUT_DEFAULT_UM_S_PER_STEP = 5'000;

// The speed of a speed step: by the table, linear between its points, from 0
// at step 0 up to the first point, and the last point's speed above it.
inline int64_t layout_speed_of(const layout_desc& desc, uint8_t step) {
  if (desc.speeds.empty()) return step * LAYOUT_DEFAULT_UM_S_PER_STEP;
  layout_speed_point below;  // step 0, speed 0
  for (const layout_speed_point& p : desc.speeds) {
    if (p.step == step) return p.um_s;
    if (p.step > step) {
      return below.um_s + (p.um_s - below.um_s) * (step - below.step) / (p.step - below.step);
    }
    below = p;
  }
  return below.um_s;
}
