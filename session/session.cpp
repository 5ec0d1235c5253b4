// The companions' door into the engine: what it adds to the engine's own
// entries.
#include "session/session.h"

std::vector<uint32_t> session_line_starts(std::string_view image) {
  std::vector<uint32_t> starts{0, 0};
  mem_line_starts([image](uint32_t a) { return session_byte_at(image, a); }, session_memory_size(),
                  [&starts](uint32_t, uint32_t start) { starts.push_back(start); });
  return starts;
}
