// Sound image reader: the header checked against the file's length.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "soundimage/image-format.h"

// What an image header may be wrong in, in the order the checks run.
enum class image_fault {
  none,
  truncated_header,  // shorter than the type byte or the type's whole header
  magic,             // bytes 0..2 are not DA DB AB
  type,              // byte 3 is neither E0 (repeat) nor E1 (one-shot)
  address,           // a part does not start where the previous one ends
  size,              // a part reaches past the end of the file
  trailing,          // bytes after the last part
};

struct image_part {
  const char* name;  // "start", "repeat", "end", or "sound" for a one-shot image
  uint64_t address;  // byte offset in the image
  uint64_t size;     // sample bytes
};

// An image as its header describes it. When fault is not none, message
// names the field, its byte offset, what it holds and what it should hold,
// and the parts are only as far as they were read.
struct image_layout {
  int type = 0;  // IMAGE_REPEAT, IMAGE_ONESHOT, or 0 when the type is unknown
  int parts = 0;
  image_part part[3] = {};
  uint32_t header_size = 0;
  uint64_t file_size = 0;
  image_fault fault = image_fault::none;
  uint32_t fault_offset = 0;  // byte offset of the field at fault
  std::string fault_field;  // "magic bytes", "type byte", "start address", ...
  std::string message;
};

// Checks an image from its first bytes (head, head_size of them; reading
// IMAGE_HEADER_MAX or the whole file if shorter is enough) and the file's
// length. A valid image has its parts laid out as tonepack lays them: right
// after the header, back to back, ending exactly at the end of the file.
image_layout image_check(const uint8_t* head, size_t head_size, uint64_t file_size);
