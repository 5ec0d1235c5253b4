// Reading a script file or standard input for the checker.
#include "check/check-io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"

bool check_read_file(const std::string& path, size_t limit, std::vector<uint8_t>& bytes,
                     std::string& error) {
  const bool from_stdin = path == "-";
  std::FILE* f = stdin;
  if (from_stdin) {
    platform_stdio_binary();  // scripts are bytes: no line-end translation
  } else {
    errno = 0;
    f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
      // Some systems refuse to open a directory at all (others refuse to
      // read it, below): the same words for it everywhere.
      std::error_code ignored;
      if (std::filesystem::is_directory(path, ignored)) errno = EISDIR;
      error = errno ? std::strerror(errno) : "cannot open";
      return false;
    }
  }
  bytes.clear();
  unsigned char buf[4096];
  bool ok = true;
  for (;;) {
    errno = 0;
    size_t got = std::fread(buf, 1, sizeof buf, f);
    size_t keep = bytes.size() < limit ? std::min(got, limit - bytes.size()) : 0;
    bytes.insert(bytes.end(), buf, buf + keep);
    if (got < sizeof buf) {
      if (std::ferror(f)) {
        error = errno ? std::strerror(errno) : "read error";
        ok = false;
      }
      break;
    }
    if (bytes.size() >= limit && !from_stdin) break;
  }
  if (!from_stdin) std::fclose(f);
  return ok;
}
