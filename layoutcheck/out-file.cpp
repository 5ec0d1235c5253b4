// Report files written whole or not at all, never over an existing file.
#include "layoutcheck/out-file.h"

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"

namespace {

int write_stdout(const std::string& content) {
  errno = 0;
  if (std::fwrite(content.data(), 1, content.size(), stdout) != content.size() ||
      std::fflush(stdout) != 0)
    return errno != 0 ? errno : EIO;
  return 0;
}

int from_platform(platform_status status) {
  switch (status) {
    case platform_status::ok:
      return 0;
    case platform_status::exists:
      return EEXIST;
    default:
      return errno != 0 ? errno : EIO;
  }
}

}  // namespace

int out_file_write(const std::string& path, const std::string& content) {
  if (path == "-") return write_stdout(content);
  platform_output out;
  errno = 0;
  int error = from_platform(platform_output_create(&out, path.c_str()));
  if (error == 0) {
    errno = 0;
    if (std::fwrite(content.data(), 1, content.size(), out.file) != content.size()) {
      error = errno != 0 ? errno : EIO;
    } else if (platform_signal_caught() != 0) {
      // Asked to stop: nothing is published once a signal has come.
      error = EINTR;
    } else {
      errno = 0;
      error = from_platform(platform_output_publish(&out));
    }
  }
  platform_output_discard(&out);
  return error;
}
