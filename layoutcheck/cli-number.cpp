// Whole numbers on layoutcheck's command line.
#include "layoutcheck/cli-number.h"

#include <CLI/CLI.hpp>

bool cli_number_parse(const std::string& text, uint64_t low, uint64_t high, uint64_t& value) {
  // Without this, empty text would pass as 0 whenever low is 0.
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    // With high 255, "256" is refused at its 6: v is 25, above (255 - 6) / 10 = 24. Testing digit
    // > high first keeps high - digit from wrapping.
    if (digit > high || v > (high - digit) / 10) return false;  // past high, before it can wrap
    v = v * 10 + digit;
  }
  if (v < low) return false;
  // Reached only on success: refused text leaves the caller's value untouched.
  value = v;
  return true;
}

std::string cli_number_error(const std::string& name, const std::string& text, uint64_t low,
                             uint64_t high) {
  return name + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
         ", not '" + text + "'";
}

CLI::Validator cli_number_validator(const std::string& name, uint64_t low, uint64_t high) {
  return CLI::Validator(
      [name, low, high](std::string& text) -> std::string {
        // Discarded: only the verdict counts here, and an empty string means accepted.
        uint64_t value = 0;
        return cli_number_parse(text, low, high, value) ? "" : cli_number_error(name, text, low, high);
      },
      "");
}
