// Fuzz target: the sound image header check of tonetool on arbitrary bytes.
//
// The bytes are the whole file. The verdict is held against a plain reading
// of the same bytes (valid exactly when the parts chain from the header and
// end at the end of the file within 32 bits), the check must not depend on
// bytes past the header, and a valid image's parts are then measured the way
// `info` measures them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tonetool/image-read.h"
#include "tonetool/tone-stats.h"

namespace {

uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Whether these bytes are an image as tonepack lays one out.
bool reference_valid(const uint8_t* data, size_t size) {
  if (size < 4 || data[0] != 0xDA || data[1] != 0xDB || data[2] != 0xAB) return false;
  const int parts = data[3] == 0xE0 ? 3 : data[3] == 0xE1 ? 1 : 0;
  if (parts == 0) return false;
  const size_t header = parts == 3 ? 28 : 12;
  if (size < header) return false;
  uint64_t end = header;
  for (int i = 0; i < parts; i++) {
    if (le32(data + 4 + 8 * i) != end) return false;
    end += le32(data + 8 + 8 * i);
  }
  return end == size && end <= UINT32_MAX;
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "image-fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const image_layout whole = image_check(data, size, size);
  const bool valid = whole.fault == image_fault::none;
  check(valid == reference_valid(data, size), "verdict differs from the reference");
  check(valid == whole.message.empty(), "a fault without a message, or a message without one");

  const size_t head = size < IMAGE_HEADER_MAX ? size : IMAGE_HEADER_MAX;
  const image_layout header_only = image_check(data, head, size);
  check(header_only.fault == whole.fault && header_only.message == whole.message,
        "the verdict depends on bytes past the header");

  if (!valid) {
    check(whole.fault_offset <= size, "a fault named past the end of the file");
    return 0;
  }
  uint64_t end = whole.header_size;
  for (int i = 0; i < whole.parts; i++) {
    const image_part& part = whole.part[i];
    check(part.address == end, "parts do not chain");
    end += part.size;
    stats_part stats;
    stats_add(stats, data + part.address, static_cast<size_t>(part.size));
    check(stats.samples == part.size && stats.peak <= 128, "part measured wrongly");
  }
  check(end == size, "parts do not end at the end of the file");
  if (whole.type == IMAGE_REPEAT) {
    const image_part& repeat = whole.part[1];
    if (repeat.size > 0) {
      const uint8_t* loop = data + repeat.address;
      const size_t n = static_cast<size_t>(repeat.size);
      const stats_seam seam = stats_measure_seam(loop, n, loop, n);
      check(seam.step >= 0 && seam.step <= 255 && seam.typical >= 0 && seam.typical <= 255,
            "seam out of range");
    }
  }
  return 0;
}
