// tonetool info: checks sound images and measures their parts and seams.
#pragma once
#include <string>
#include <vector>

// Reports on each image in turn, as text or as JSON (one object for one
// image, an array of them for several); with eeprom_text (--eeprom), also
// whether each fits that EEPROM. Returns 1 when any image is damaged,
// cannot be read or does not fit, else 0.
int tone_info(const std::vector<std::string>& paths, bool json, const std::string& eeprom_text);
