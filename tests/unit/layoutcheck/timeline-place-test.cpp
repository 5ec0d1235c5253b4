// Where the train is at each trace line of a run on a layout: what the page
// moves its marker by. Checked on the shipped example against the places its
// layout file gives, and against the model's own events of the same run.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "layout/layout-file.h"
#include "report/timeline.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void note_event(void* context, const layout_event& e) {
  static_cast<std::vector<layout_event>*>(context)->push_back(e);
}

struct attached_model {
  explicit attached_model(const layout_model& model, std::vector<layout_event>* events) {
    layout_model_attach(&model);
    layout_model_observe(note_event, events);
  }
  ~attached_model() {
    layout_model_observe(nullptr, nullptr);
    layout_model_attach(nullptr);
  }
};

int32_t piece_named(const layout_desc& desc, const std::string& name) {
  for (size_t i = 0; i < desc.pieces.size(); ++i) {
    if (desc.pieces[i].name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace

TEST(TimelinePlace, EachTraceLineHasTheTrainsPlaceWithAModelAndNoneWithout) {
  const std::string image = read_file(EXAMPLES_DIR "/ato-reverse.txt");
  const layout_file_result read =
      layout_file_parse(read_file(EXAMPLES_DIR "/ato-reverse.layout.toml"), "ato-reverse.layout.toml");
  ASSERT_TRUE(read.ok());
  const layout_model model(read.desc);
  timeline_options options;
  options.seed = 7;
  options.homes = 2;

  const timeline_run_result bare = timeline_run(image, options);
  EXPECT_TRUE(bare.event_places.empty());
  EXPECT_TRUE(bare.event_times_ms.empty());

  std::vector<layout_event> events;
  timeline_run_result run;
  {
    const attached_model attached(model, &events);
    run = timeline_run(image, options);
  }
  ASSERT_EQ(run.end, timeline_end::home);
  ASSERT_EQ(run.event_places.size(), run.events.size());
  ASSERT_EQ(run.event_times_ms.size(), run.events.size());
  // The first trace line: the train where the layout puts it at power-on.
  EXPECT_EQ(run.event_places[0].piece, read.desc.train_piece);
  EXPECT_EQ(run.event_places[0].at_um, read.desc.train_at_um);
  EXPECT_EQ(run.event_times_ms[0], 0);
  for (size_t i = 1; i < run.event_times_ms.size(); ++i) EXPECT_LE(run.event_times_ms[i - 1], run.event_times_ms[i]);
  // Line 36's X runs the train to the loop's entrance sensor; line 37's R is
  // written once it has passed it: the place is the sensor's, at the time the
  // model passed it.
  ASSERT_GE(run.events.size(), 12u);
  ASSERT_EQ(run.events[10].script_line, 36u);
  ASSERT_EQ(run.events[11].script_line, 37u);
  EXPECT_EQ(run.event_places[10].piece, piece_named(read.desc, "station"));
  EXPECT_EQ(run.event_places[11].piece, piece_named(read.desc, "loop_in"));
  EXPECT_EQ(run.event_places[11].at_um, 100'000);
  bool passed = false;
  for (const layout_event& e : events) {
    if (e.kind == layout_event_kind::passed_target && e.id == 3) {
      passed = true;
      EXPECT_EQ(e.piece, run.event_places[11].piece);
      EXPECT_EQ(e.at_um, run.event_places[11].at_um);
      EXPECT_EQ(e.time_ms, run.event_times_ms[11]);
    }
  }
  EXPECT_TRUE(passed);
}
