// tonetool unpack and play: an image's parts, or what the player plays, as
// WAV files.
#include "tonetool/tone-play.h"

#include <cinttypes>

#include "tonetool/tone-error.h"
#include "tonetool/tone-files.h"

// Both commands hand write_wav byte ranges of the image instead of loading its samples here. Each
// sets up its output_set before it opens the image and publishes it only after the last write, so
// that a failure on the way leaves no partial set of files.
int tone_unpack(const std::string& path, const std::vector<std::string>& outputs) {
  if (outputs.size() != 1 && outputs.size() != 3) {
    tool_fail(2, "unpack", "give one WAV file for a one-shot image or three for a repeat image");
  }
  output_set set(outputs);
  input_file in;
  const image_layout image = image_open_valid(in, path);
  // The count can be checked against the image only now, since its type is not known before it is
  // read.
  if (static_cast<size_t>(image.parts) != outputs.size()) {
    tool_fail(2, path,
              text_format("a %s image unpacks into %d WAV file%s, %" PRIu64 " given",
                          image.type == IMAGE_REPEAT ? "repeat" : "one-shot", image.parts,
                          image.parts == 1 ? "" : "s", static_cast<uint64_t>(outputs.size())));
  }
  for (int i = 0; i < image.parts; i++) {
    write_wav(set, static_cast<size_t>(i), in, {{image.part[i].address, image.part[i].size}});
  }
  set.publish();
  return 0;
}

int tone_play(const std::string& path, const std::string& output, uint32_t loops) {
  output_set set({output});
  input_file in;
  const image_layout image = image_open_valid(in, path);
  std::vector<byte_range> ranges;
  if (image.type == IMAGE_ONESHOT) {
    ranges.push_back({image.part[0].address, image.part[0].size});
  } else {
    ranges.push_back({image.part[0].address, image.part[0].size});
    // The third field is the repeat count: parts of 100, 50 and 20 samples with loops 3 give 100 +
    // 150 + 20 = 270.
    ranges.push_back({image.part[1].address, image.part[1].size, loops});
    ranges.push_back({image.part[2].address, image.part[2].size});
  }
  write_wav(set, 0, in, ranges);
  set.publish();
  return 0;
}
