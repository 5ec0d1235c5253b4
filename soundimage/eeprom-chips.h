// The sound EEPROMs the controller takes: I2C serial EEPROMs of the 24xx
// family, from 8 KiB to 128 KiB, and how a command line names one.
#pragma once
#include <cstddef>
#include <cstdint>

struct eeprom_chip {
  const char* name;  // the family's part number, "24xx256"
  uint32_t kbit;     // the size in the part number's own unit
  uint32_t bytes;
};

// Smallest first.
constexpr eeprom_chip EEPROM_CHIPS[] = {
    {"24xx64", 64, 8 * 1024},
    {"24xx128", 128, 16 * 1024},
    {"24xx256", 256, 32 * 1024},
    {"24xx512", 512, 64 * 1024},
    {"24xx1025", 1024, 128 * 1024},
};
constexpr size_t EEPROM_CHIP_COUNT = sizeof EEPROM_CHIPS / sizeof EEPROM_CHIPS[0];

// An EEPROM given on a command line.
struct eeprom_size {
  uint64_t bytes = 0;            // 0: the text names no size
  const char* chip = nullptr;    // the chip's name when a part number was given
  bool ambiguous = false;        // "256K", "32KB": bits or bytes, it does not say
};

// Reads an EEPROM's size: a part number of the 24xx family with any maker's
// letters in place of "xx" ("24LC256", "24C256", "24xx256"; "24xxM01" and
// "24xx1026" are the 128 KiB parts too), or a size in bytes: a number,
// optionally with KiB ("32KiB" is 32768 bytes), or in bits with Kbit or
// Mbit ("256Kbit" is 32768 bytes). Case does not matter. A bare K, KB or M
// is refused as ambiguous: a part number counts in kilobits, a file size in
// kilobytes.
eeprom_size eeprom_parse(const char* text);

// One line naming what eeprom_parse takes, for messages.
constexpr const char* EEPROM_SIZES_HELP =
    "a chip (24xx64, 24xx128, 24xx256, 24xx512, 24xx1025; 24LC256 and the like) or a size in "
    "bytes (32768, 32KiB) or bits (256Kbit)";
