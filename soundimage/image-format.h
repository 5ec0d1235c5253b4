// The sound image layout: what tonepack writes and every reader checks. A
// header (three magic bytes, a type byte, then an address and a size for
// each part, 32 bits little-endian each), then the parts' samples back to
// back.
#pragma once
#include <cstdint>

constexpr uint8_t IMAGE_MAGIC[3] = {0xDA, 0xDB, 0xAB};
constexpr uint32_t IMAGE_TYPE_OFFSET = 3;

// Image types (internal numbers; the type byte says which).
constexpr int IMAGE_REPEAT = 1;   // start, repeat and end part
constexpr int IMAGE_ONESHOT = 2;  // one sound
constexpr uint8_t IMAGE_REPEAT_BYTE = 0xE0;
constexpr uint8_t IMAGE_ONESHOT_BYTE = 0xE1;

constexpr uint32_t IMAGE_REPEAT_HEADER = 28;
constexpr uint32_t IMAGE_ONESHOT_HEADER = 12;
// Longest header: what a reader needs to see of the file.
constexpr uint32_t IMAGE_HEADER_MAX = IMAGE_REPEAT_HEADER;

constexpr uint8_t image_type_byte(int type) {
  return type == IMAGE_REPEAT ? IMAGE_REPEAT_BYTE : IMAGE_ONESHOT_BYTE;
}

// Which image type a type byte stands for, or 0.
constexpr int image_type_of(uint8_t type_byte) {
  return type_byte == IMAGE_REPEAT_BYTE ? IMAGE_REPEAT
         : type_byte == IMAGE_ONESHOT_BYTE ? IMAGE_ONESHOT
                                           : 0;
}

constexpr int image_parts(int type) { return type == IMAGE_REPEAT ? 3 : 1; }

constexpr uint32_t image_header_size(int type) {
  return type == IMAGE_REPEAT ? IMAGE_REPEAT_HEADER : IMAGE_ONESHOT_HEADER;
}

// The addresses and sizes are 32 bits and a player finds a part's end as
// address + size, so an image ends at this byte offset at the latest.
constexpr uint64_t IMAGE_END_MAX = 0xFFFFFFFF;

// The most samples an image of the type holds, all its parts together.
constexpr uint64_t image_samples_max(int type) { return IMAGE_END_MAX - image_header_size(type); }

// Byte offsets of part i's address and size fields.
constexpr uint32_t image_address_offset(int i) { return 4 + 8 * static_cast<uint32_t>(i); }
constexpr uint32_t image_size_offset(int i) { return 8 + 8 * static_cast<uint32_t>(i); }

// The parts' names, as the reports call them.
constexpr const char* image_part_name(int type, int i) {
  constexpr const char* REPEAT_NAMES[3] = {"start", "repeat", "end"};
  return type == IMAGE_REPEAT ? REPEAT_NAMES[i] : "sound";
}
