// Report files written whole or not at all, never over an existing file.
#include "layoutcheck/out-file.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// The directory part of a path, with its separator ("" for the current one).
std::string directory_of(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_of(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int write_stdout(const std::string& content) {
  if (std::fwrite(content.data(), 1, content.size(), stdout) != content.size() ||
      std::fflush(stdout) != 0)
    return errno != 0 ? errno : EIO;
  return 0;
}

#ifdef _WIN32

int publish(const std::string& path, const std::string& content) {
  std::string temp =
      directory_of(path) + "." + base_of(path) + ".tmp" + std::to_string(GetCurrentProcessId());
  HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return EACCES;
  DWORD written = 0;
  bool ok = WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
            written == content.size() && FlushFileBuffers(h);
  CloseHandle(h);
  // Without MOVEFILE_REPLACE_EXISTING the move refuses an existing name.
  if (ok && MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
  int error =
      GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS ? EEXIST : EIO;
  DeleteFileA(temp.c_str());
  return error;
}

#else

int write_all(int fd, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

int publish(const std::string& path, const std::string& content) {
  // The name starts with a dot and ends in mkstemp's random part, so it is
  // hidden and cannot be one of the user's files.
  std::string temp = directory_of(path) + "." + base_of(path) + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return errno;
  int error = write_all(fd, content);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  // link() refuses an existing name, where rename() would replace it.
  if (error == 0 && ::link(temp.c_str(), path.c_str()) != 0) {
    error = errno;
#ifdef RENAME_NOREPLACE
    // File systems without hard links can still rename without replacing.
    if ((error == EPERM || error == ENOTSUP || error == EXDEV) &&
        ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
      return 0;
    if (error == EPERM || error == ENOTSUP || error == EXDEV) error = errno;
#endif
  }
  ::unlink(temp.c_str());
  return error;
}

#endif

}  // namespace

int out_file_write(const std::string& path, const std::string& content) {
  if (path == "-") return write_stdout(content);
  if (path.empty()) return ENOENT;
  return publish(path, content);
}
