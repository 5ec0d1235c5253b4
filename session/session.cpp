// The companions' door into the engine: what it adds to the engine's own
// entries.
#include "session/session.h"

#include <algorithm>
#include <cstdint>

std::vector<uint32_t> session_line_starts(std::string_view image) {
  std::vector<uint32_t> starts{0, 0};
  mem_line_starts([image](uint32_t a) { return session_byte_at(image, a); }, session_memory_size(),
                  [&starts](uint32_t, uint32_t start) { starts.push_back(start); });
  return starts;
}

std::vector<size_t> session_text_line_starts(std::string_view text) {
  // One erased byte past the text: a CR in its last byte looks ahead at it and
  // ends its line, and the last line (without a line end) stops there.
  const size_t size = std::min<size_t>(text.size(), UINT32_MAX - 1) + 1;
  std::vector<size_t> starts{0};
  mem_line_starts([text](uint32_t a) { return session_byte_at(text, a); }, static_cast<uint32_t>(size),
                  [&starts, &text](uint32_t, uint32_t start) {
                    if (start <= text.size()) starts.push_back(start);
                  });
  return starts;
}
