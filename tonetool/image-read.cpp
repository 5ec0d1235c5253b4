// Sound image reader: the header checked against the file's length.
#include "tonetool/image-read.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

#include "soundimage/misc.h"
#include "tonetool/tone-error.h"

namespace {

// Checks a sound image's header in one forward pass and stops at the first mismatch, so a layout
// carries at most one fault. Each step of image_check makes the next one possible: the magic and
// type bytes settle the kind of image, the kind gives the header size and part count, and those
// say which address and size fields may be read. A running end offset then ties each part to the
// one before and finally to the file's length. image_fail only records the fault; the caller has
// to return by itself.
void image_fail(image_layout& image, image_fault fault, uint32_t offset, std::string field,
                std::string message) {
  image.fault = fault;
  image.fault_offset = offset;
  image.fault_field = std::move(field);
  image.message = std::move(message);
}

}  // namespace

image_layout image_check(const uint8_t* head, size_t head_size, uint64_t file_size) {
  image_layout image;
  image.file_size = file_size;
  // Only bytes that are both read and inside the file count.
  const uint64_t have = head_size < file_size ? head_size : file_size;

  // Four bytes cover the magic and the type byte, so the head[] reads up to the type check need no
  // further test.
  if (have < 4) {
    image_fail(image, image_fault::truncated_header, 0, "header",
               text_format("truncated header: the file holds %" PRIu64
                            " bytes, an image starts with 3 magic bytes and a type byte",
                            file_size));
    return image;
  }
  if (head[0] != IMAGE_MAGIC[0] || head[1] != IMAGE_MAGIC[1] || head[2] != IMAGE_MAGIC[2]) {
    // The RIFF test only adds a hint to the message; the fault stays magic.
    const bool wav = have >= 4 && head[0] == 'R' && head[1] == 'I' && head[2] == 'F' && head[3] == 'F';
    image_fail(image, image_fault::magic, 0, "magic bytes",
               text_format("magic bytes (byte 0) hold 0x%02X 0x%02X 0x%02X, should be "
                            "0x%02X 0x%02X 0x%02X%s",
                            head[0], head[1], head[2], IMAGE_MAGIC[0], IMAGE_MAGIC[1], IMAGE_MAGIC[2],
                            wav ? "; this is a WAV file, not a sound image" : ""));
    return image;
  }
  image.type = image_type_of(head[IMAGE_TYPE_OFFSET]);
  if (image.type == 0) {
    image_fail(image, image_fault::type, IMAGE_TYPE_OFFSET, "type byte",
               text_format("type byte (byte %" PRIu32 ") holds 0x%02X, should be 0x%02X (repeat) or "
                            "0x%02X (one-shot)",
                            IMAGE_TYPE_OFFSET, head[IMAGE_TYPE_OFFSET], IMAGE_REPEAT_BYTE,
                            IMAGE_ONESHOT_BYTE));
    return image;
  }
  const bool repeat = image.type == IMAGE_REPEAT;
  image.header_size = image_header_size(image.type);
  image.parts = image_parts(image.type);
  // The address and size fields are read in the loop without bounds checks of their own, which
  // relies on this test.
  if (have < image.header_size) {
    image_fail(image, image_fault::truncated_header, 0, "header",
               text_format("truncated header: a %s image has a %" PRIu32
                            "-byte header, the file holds %" PRIu64 " bytes",
                            repeat ? "repeat" : "one-shot", image.header_size, file_size));
    return image;
  }

  // Each part starts where the one before ends (the first right after the
  // header) and must end inside the file. Sums are 64-bit: two 32-bit
  // fields may add up past 4 GiB.
  uint64_t end = image.header_size;
  for (int i = 0; i < image.parts; i++) {
    const uint32_t field = image_address_offset(i);
    image_part& part = image.part[i];
    part.name = image_part_name(image.type, i);
    part.address = get_32bit(head, field);
    part.size = get_32bit(head, image_size_offset(i));
    // Equality rejects gaps and overlaps alike. If the previous part ended at 100, this one must
    // say 100; with a size of 50 the next must say 150.
    if (part.address != end) {
      std::string should =
          i == 0 ? text_format("%" PRIu64 ", right after the header", end)
                 : text_format("%" PRIu64 ", where the %s part ends", end, image.part[i - 1].name);
      image.parts = i;  // only the parts before this one are known good
      image_fail(image, image_fault::address, field, std::string(part.name) + " address",
                 text_format("%s address (byte %" PRIu32 ") holds %" PRIu64 ", should be %s",
                              part.name, field, part.address, should.c_str()));
      return image;
    }
    end += part.size;
    // The address equals the previous end, which already lies within the file, so the room left in
    // the message cannot wrap below zero: address 100, size 50 and a file of 120 bytes leave room
    // for 20.
    if (end > file_size) {
      image_fail(image, image_fault::size, image_size_offset(i), std::string(part.name) + " size",
                 text_format("%s size (byte %" PRIu32 ") holds %" PRIu64
                              ": the part would end at byte %" PRIu64
                              ", past the end of the file (%" PRIu64
                              " bytes), which has room for %" PRIu64,
                              part.name, image_size_offset(i), part.size, end, file_size,
                              file_size - part.address));
      // The rejected part's values stay in part[i], but the lowered count keeps them out of the
      // valid range.
      image.parts = i;
      return image;
    }
    // Since end is within the file by now, only a file longer than IMAGE_END_MAX can fail here.
    if (end > IMAGE_END_MAX) {
      image_fail(image, image_fault::size, image_size_offset(i), std::string(part.name) + " size",
                 text_format("%s size (byte %" PRIu32 ") holds %" PRIu64
                              ": the part would end at byte %" PRIu64
                              ", past the 4 GiB that 32-bit addresses reach",
                              part.name, image_size_offset(i), part.size, end));
      image.parts = i;
      return image;
    }
  }
  // Unlike the faults above, this one leaves the part count whole, as each part passed its checks.
  if (end < file_size) {
    // end <= file_size fits 64 bits; a valid image ends within 32 bits.
    image_fail(image, image_fault::trailing, static_cast<uint32_t>(end), "trailing bytes",
               text_format("trailing bytes: the %s part ends at byte %" PRIu64
                            ", the file holds %" PRIu64 " bytes (%" PRIu64 " more)",
                            image.part[image.parts - 1].name, end, file_size, file_size - end));
  }
  return image;
}
