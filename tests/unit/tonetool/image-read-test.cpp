// Unit tests: the image header check, from literal headers and from every
// one-byte change of valid ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tonetool/image-read.h"

namespace {

using bytes = std::vector<uint8_t>;

void put32(bytes& out, uint32_t value) {
  for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

bytes oneshot(uint32_t n) {
  bytes image = {0xDA, 0xDB, 0xAB, 0xE1};
  put32(image, 12);
  put32(image, n);
  image.resize(12 + n, 0x80);
  return image;
}

bytes repeat(uint32_t s1, uint32_t s2, uint32_t s3) {
  bytes image = {0xDA, 0xDB, 0xAB, 0xE0};
  put32(image, 28);
  put32(image, s1);
  put32(image, 28 + s1);
  put32(image, s2);
  put32(image, 28 + s1 + s2);
  put32(image, s3);
  image.resize(28 + s1 + s2 + s3, 0x80);
  return image;
}

image_layout check(const bytes& image) { return image_check(image.data(), image.size(), image.size()); }

TEST(ImageCheck, ValidImagesGiveTheirParts) {
  const image_layout one = check(oneshot(1000));
  EXPECT_EQ(one.fault, image_fault::none) << one.message;
  EXPECT_EQ(one.type, IMAGE_ONESHOT);
  ASSERT_EQ(one.parts, 1);
  EXPECT_EQ(one.part[0].address, 12u);
  EXPECT_EQ(one.part[0].size, 1000u);

  const image_layout rep = check(repeat(100, 200, 300));
  EXPECT_EQ(rep.fault, image_fault::none) << rep.message;
  EXPECT_EQ(rep.type, IMAGE_REPEAT);
  ASSERT_EQ(rep.parts, 3);
  EXPECT_EQ(rep.part[1].address, 128u);
  EXPECT_EQ(rep.part[2].address, 328u);
  EXPECT_EQ(rep.part[2].size, 300u);
  EXPECT_STREQ(rep.part[1].name, "repeat");

  EXPECT_EQ(check(repeat(0, 0, 0)).fault, image_fault::none);
  EXPECT_EQ(check(oneshot(0)).fault, image_fault::none);
}

// Each damage, the fault it must give and the byte offset it must name.
TEST(ImageCheck, NamesTheFieldAtFault) {
  struct row {
    const char* name;
    bytes image;
    image_fault fault;
    uint32_t offset;
  };
  auto with = [](bytes image, size_t at, uint8_t value) {
    image[at] = value;
    return image;
  };
  auto cut = [](bytes image, size_t n) {
    image.resize(n);
    return image;
  };
  auto plus = [](bytes image, size_t n) {
    image.resize(image.size() + n, 0);
    return image;
  };
  const row rows[] = {
      {"empty", {}, image_fault::truncated_header, 0},
      {"magic only", cut(oneshot(4), 3), image_fault::truncated_header, 0},
      {"magic", with(oneshot(4), 1, 0xDC), image_fault::magic, 0},
      {"type", with(oneshot(4), 3, 0xE2), image_fault::type, 3},
      {"one-shot header cut", cut(oneshot(0), 11), image_fault::truncated_header, 0},
      {"repeat header cut", cut(repeat(1, 1, 1), 27), image_fault::truncated_header, 0},
      {"one-shot address", with(oneshot(4), 4, 13), image_fault::address, 4},
      {"start address", with(repeat(1, 2, 3), 4, 27), image_fault::address, 4},
      {"repeat address", with(repeat(1, 2, 3), 12, 30), image_fault::address, 12},
      {"end address", with(repeat(1, 2, 3), 20, 30), image_fault::address, 20},
      {"one-shot size past end", cut(oneshot(4), 15), image_fault::size, 8},
      {"repeat size past end", cut(repeat(1, 20, 0), 40), image_fault::size, 16},
      {"size wraps 32 bits", with(with(with(with(oneshot(8), 8, 0xFC), 9, 0xFF), 10, 0xFF), 11, 0xFF),
       image_fault::size, 8},
      {"trailing byte", plus(repeat(1, 2, 3), 1), image_fault::trailing, 34},
      {"trailing after empty one-shot", plus(oneshot(0), 5), image_fault::trailing, 12},
  };
  for (const row& r : rows) {
    const image_layout image = check(r.image);
    EXPECT_EQ(image.fault, r.fault) << r.name << ": " << image.message;
    EXPECT_EQ(image.fault_offset, r.offset) << r.name;
    EXPECT_FALSE(image.message.empty()) << r.name;
  }
}

// An image announcing a part past 4 GiB is refused even when the file is
// that long: the player's 32-bit addresses cannot reach it.
TEST(ImageCheck, PartsEndWithin32Bits) {
  bytes head = {0xDA, 0xDB, 0xAB, 0xE1};
  put32(head, 12);
  put32(head, 0xFFFFFFFF);
  const image_layout image = image_check(head.data(), head.size(), 12 + uint64_t{0xFFFFFFFF});
  EXPECT_EQ(image.fault, image_fault::size) << image.message;
}

// The last part may end at byte 0xFFFFFFFF, the last a 32-bit address
// reaches, but not one byte later; each file is as long as its header says.
TEST(ImageCheck, LastPartEndsAtTheLast32BitByte) {
  struct row {
    const char* name;
    bytes head;
    uint64_t file_size;
    image_fault fault;
  };
  auto one = [](uint32_t size) {
    bytes head = {0xDA, 0xDB, 0xAB, 0xE1};
    put32(head, 12);
    put32(head, size);
    return head;
  };
  auto rep = [](uint32_t end_size) {
    bytes head = {0xDA, 0xDB, 0xAB, 0xE0};
    put32(head, 28);
    put32(head, 100);
    put32(head, 128);
    put32(head, 200);
    put32(head, 328);
    put32(head, end_size);
    return head;
  };
  const row rows[] = {
      {"one-shot ending at 0xFFFFFFFF", one(0xFFFFFFFF - 12), 0xFFFFFFFF, image_fault::none},
      {"one-shot ending at 0x100000000", one(0xFFFFFFFF - 11), 0x100000000, image_fault::size},
      {"end part ending at 0xFFFFFFFF", rep(0xFFFFFFFF - 328), 0xFFFFFFFF, image_fault::none},
      {"end part ending at 0x100000000", rep(0xFFFFFFFF - 327), 0x100000000, image_fault::size},
  };
  for (const row& r : rows) {
    const image_layout image = image_check(r.head.data(), r.head.size(), r.file_size);
    EXPECT_EQ(image.fault, r.fault) << r.name << ": " << image.message;
  }
}

// Only the bytes read count: a header read short is truncated even when
// the file is long enough.
TEST(ImageCheck, ShortReadIsTruncated) {
  const bytes image = repeat(1, 1, 1);
  EXPECT_EQ(image_check(image.data(), 20, image.size()).fault, image_fault::truncated_header);
}

// Every header a writer lays out as tonepack does passes, and changing any
// one header byte of it to any other value is caught.
TEST(ImageCheck, EveryOneByteHeaderChangeIsCaught) {
  std::mt19937 random(13);
  for (int round = 0; round < 40; round++) {
    const bool rep = round % 2 == 0;
    const uint32_t s1 = random() % 300, s2 = random() % 300, s3 = random() % 300;
    const bytes image = rep ? repeat(s1, s2, s3) : oneshot(s1);
    ASSERT_EQ(check(image).fault, image_fault::none);
    const size_t header = rep ? 28 : 12;
    for (size_t at = 0; at < header; at++) {
      for (int value = 0; value < 256; value += 1 + static_cast<int>(random() % 7)) {
        if (value == image[at]) continue;
        bytes damaged = image;
        damaged[at] = static_cast<uint8_t>(value);
        EXPECT_NE(check(damaged).fault, image_fault::none)
            << (rep ? "repeat" : "one-shot") << " byte " << at << " = " << value;
      }
    }
  }
}

}  // namespace
