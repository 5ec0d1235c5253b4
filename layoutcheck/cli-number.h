// Whole numbers on layoutcheck's command line: decimal digits only, in a
// range, and an error that repeats what was typed (never what a conversion
// made of it: "-1" is not 18446744073709551615).
#pragma once
#include <cstdint>
#include <string>

namespace CLI {
class Validator;
}

// Whether `text` is a whole number from `low` to `high` in decimal digits (no
// sign, no blanks, no other base); its value in `value` when it is.
bool cli_number_parse(const std::string& text, uint64_t low, uint64_t high, uint64_t& value);

// The error for text that cli_number_parse refuses: "NAME must be a whole
// number from LOW to HIGH, not 'TEXT'".
std::string cli_number_error(const std::string& name, const std::string& text, uint64_t low,
                             uint64_t high);

// A check for an option's text, run before CLI11 converts it: its error, as
// above, comes out as "--OPTION: NAME must be ...".
CLI::Validator cli_number_validator(const std::string& name, uint64_t low, uint64_t high);
