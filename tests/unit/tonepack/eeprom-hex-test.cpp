// Unit tests: the EEPROM sizes a command line names, and the Intel HEX
// records of an image, against records and checksums worked out by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "soundimage/eeprom-chips.h"
#include "soundimage/intel-hex.h"

namespace {

TEST(EepromParse, ChipsBytesBitsAndWhatItRefuses) {
  struct row {
    const char* text;
    uint64_t bytes;
    const char* chip;
    bool ambiguous;
  };
  const row rows[] = {
      {"24xx64", 8192, "24xx64", false},     {"24LC256", 32768, "24xx256", false},
      {"24c512", 65536, "24xx512", false},   {"24FC1025", 131072, "24xx1025", false},
      {"24AAM01", 131072, "24xx1025", false}, {"32768", 32768, nullptr, false},
      {"32KiB", 32768, nullptr, false},      {"256Kbit", 32768, nullptr, false},
      {"1Mbit", 131072, nullptr, false},     {"24512", 24512, nullptr, false},
      {"256K", 0, nullptr, true},            {"32KB", 0, nullptr, true},
      {"24LC99", 0, nullptr, false},         {"0", 0, nullptr, false},
      {"", 0, nullptr, false},               {"12x", 0, nullptr, false},
  };
  for (const row& r : rows) {
    const eeprom_size size = eeprom_parse(r.text);
    EXPECT_EQ(size.bytes, r.bytes) << r.text;
    EXPECT_STREQ(size.chip, r.chip) << r.text;
    EXPECT_EQ(size.ambiguous, r.ambiguous) << r.text;
  }
}

std::vector<std::string> hex_lines(const std::vector<uint8_t>& image) {
  FILE* out = std::tmpfile();
  hex_writer hex;
  hex_begin(&hex, out);
  EXPECT_TRUE(hex_write(&hex, image.data(), image.size()));
  EXPECT_TRUE(hex_end(&hex));
  std::rewind(out);
  std::vector<std::string> lines;
  char line[128];
  while (std::fgets(line, sizeof line, out) != nullptr) lines.emplace_back(line);
  std::fclose(out);
  return lines;
}

TEST(IntelHex, RecordsChecksumsAndTheEnd) {
  std::vector<uint8_t> image;
  for (int i = 0; i < 20; i++) image.push_back(static_cast<uint8_t>(i));
  // 0x10 + 0x78 (0 + 1 + ... + 15) = 0x88: checksum 0x78. 0x04 + 0x10 (the
  // address) + 0x46 (16 + 17 + 18 + 19) = 0x5A: checksum 0xA6.
  const std::vector<std::string> expected = {
      ":10000000000102030405060708090A0B0C0D0E0F78\r\n",
      ":0400100010111213A6\r\n",
      ":00000001FF\r\n",
  };
  EXPECT_EQ(hex_lines(image), expected);
  EXPECT_EQ(hex_lines({}), std::vector<std::string>{":00000001FF\r\n"});
}

TEST(IntelHex, ExtendedAddressBeforeEachBlockPastTheFirst) {
  std::vector<uint8_t> image(0x20000 + 1, 0xFF);
  const auto lines = hex_lines(image);
  // 4096 records a block, an address record before the second and third.
  ASSERT_EQ(lines.size(), 4096u + 1 + 4096 + 1 + 1 + 1);
  // 0x10 + 0xFF + 0xF0 + 16 * 0xFF = 0x11EF: checksum 0x11.
  EXPECT_EQ(lines[4095], ":10FFF000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF11\r\n");
  EXPECT_EQ(lines[4096], ":020000040001F9\r\n");
  EXPECT_EQ(lines[4097], ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\r\n");
  EXPECT_EQ(lines[8193], ":020000040002F8\r\n");
  EXPECT_EQ(lines[8194], ":01000000FF00\r\n");
  EXPECT_EQ(lines.back(), ":00000001FF\r\n");
}

}  // namespace
