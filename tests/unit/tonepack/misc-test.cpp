// Unit tests: byte emitters and little-endian readers.
#include "soundimage/misc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string hex(const char* bytes, size_t n) {
  std::string text;
  char two[4];
  for (size_t i = 0; i < n; i++) {
    std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(bytes[i]));
    text += (i ? " " : "") + std::string(two);
  }
  return text;
}

// What the emitters of each width put into a stream for one value.
std::string emitted(uint32_t value) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  EXPECT_TRUE(emit_8bit(out, static_cast<uint8_t>(value)));
  EXPECT_TRUE(emit_16bit(out, static_cast<uint16_t>(value)));
  EXPECT_TRUE(emit_32bit(out, value));
  std::fclose(out);
  std::string text = hex(buffer, size);
  std::free(buffer);
  return text;
}

}  // namespace

TEST(Emit, LeastSignificantByteFirstAndTruncatedToWidth) {
  EXPECT_EQ(emitted(0x000003E8), "E8 E8 03 E8 03 00 00");
  EXPECT_EQ(emitted(0x12345678), "78 78 56 78 56 34 12");
  EXPECT_EQ(emitted(0xFFFFFFFF), "FF FF FF FF FF FF FF");
}

TEST(Emit, ReportsAStreamThatRefusesTheByte) {
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  std::setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_FALSE(emit_8bit(full, 1));
  EXPECT_FALSE(emit_16bit(full, 1));
  EXPECT_FALSE(emit_32bit(full, 1));
  std::fclose(full);
}

TEST(Get, ReadsUnsignedLittleEndianAtAnyOffset) {
  // Bytes of 0x80 and above must not be sign-extended into the upper bits.
  const uint8_t bytes[] = {0x11, 0xFF, 0x80, 0x40, 0x1F, 0x00, 0x00, 0xFE};
  EXPECT_EQ(get_16bit(bytes, 0), 0xFF11);
  EXPECT_EQ(get_16bit(bytes, 1), 0x80FF);
  EXPECT_EQ(get_16bit(bytes, 6), 0xFE00);
  EXPECT_EQ(get_32bit(bytes, 0), 0x4080FF11u);
  EXPECT_EQ(get_32bit(bytes, 3), 0x00001F40u);
  EXPECT_EQ(get_32bit(bytes, 4), 0xFE00001Fu);
}
