// The sound EEPROMs the controller takes, and how a command line names one.
#include "soundimage/eeprom-chips.h"

#include <cctype>
#include <cstring>

namespace {

bool same_text(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; a++, b++) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) {
      return false;
    }
  }
  return *a == *b;
}

// The digits at text as a number (at most 9 of them); the end in *end.
bool leading_number(const char* text, uint64_t* value, const char** end) {
  uint64_t v = 0;
  int digits = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); text++) {
    if (++digits > 9) return false;
    v = v * 10 + static_cast<uint64_t>(*text - '0');
  }
  *value = v;
  *end = text;
  return digits > 0;
}

// A part number: "24", up to two letters, then the size's digits (or M01).
const eeprom_chip* chip_of(const char* text) {
  if (std::strncmp(text, "24", 2) != 0) return nullptr;
  const char* p = text + 2;
  int letters = 0;
  while (std::isalpha(static_cast<unsigned char>(*p)) && letters < 2 &&
         !same_text(p, "M01")) {
    p++;
    letters++;
  }
  // A maker's letters are part of every part number: "24512" is a size.
  if (letters == 0 && !same_text(p, "M01")) return nullptr;
  if (same_text(p, "M01") || std::strcmp(p, "1026") == 0) return &EEPROM_CHIPS[EEPROM_CHIP_COUNT - 1];
  for (const eeprom_chip& chip : EEPROM_CHIPS) {
    if (std::strcmp(p, chip.name + 4) == 0) return &chip;
  }
  return nullptr;
}

}  // namespace

eeprom_size eeprom_parse(const char* text) {
  eeprom_size size;
  if (const eeprom_chip* chip = chip_of(text)) {
    size.bytes = chip->bytes;
    size.chip = chip->name;
    return size;
  }
  uint64_t number = 0;
  const char* unit = nullptr;
  if (!leading_number(text, &number, &unit) || number == 0) return size;
  if (*unit == '\0') {
    size.bytes = number;
  } else if (same_text(unit, "KiB")) {
    size.bytes = number * 1024;
  } else if (same_text(unit, "MiB")) {
    size.bytes = number * 1024 * 1024;
  } else if (same_text(unit, "Kbit")) {
    size.bytes = number * 1024 / 8;
  } else if (same_text(unit, "Mbit")) {
    size.bytes = number * 1024 * 1024 / 8;
  } else if (same_text(unit, "K") || same_text(unit, "KB") || same_text(unit, "M") ||
             same_text(unit, "MB")) {
    size.ambiguous = true;
  }
  return size;
}
