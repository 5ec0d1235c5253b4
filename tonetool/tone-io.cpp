// File access for tonetool: inputs read by offset, outputs that appear
// whole or not at all. The operating system's calls stay in this module.
#include "tonetool/tone-io.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

static_assert(sizeof(off_t) >= 8, "images and WAV files need 64-bit file offsets");

// ------------------------------------------------------------------ inputs

int io_open_input(const char* path, std::string* error) {
  // Non-blocking so that opening a FIFO returns at once; the file type is
  // checked before anything is read.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = io_last_error();
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *error = io_last_error();
    close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
    close(fd);
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) {
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

void io_close(int fd) {
  if (fd >= 0) {
    close(fd);
  }
}

bool io_file_size(int fd, uint64_t* size) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 0) {
    return false;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

long long io_read_at(int fd, uint64_t offset, uint8_t* buffer, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = pread(fd, buffer + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<long long>(got);
}

bool io_write_all(int fd, const void* buffer, size_t n) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (n > 0) {
    const ssize_t w = write(fd, bytes, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

io_status io_copy_range(int in, uint64_t offset, int out, uint64_t n) {
#ifdef __linux__
  // The kernel copies between the files without the bytes passing through
  // this process; anything it cannot do falls back to reading and writing,
  // which then also tells a read error from a write error.
  while (n > 0) {
    auto from = static_cast<off_t>(offset);
    const size_t chunk = n < (size_t{1} << 30) ? static_cast<size_t>(n) : size_t{1} << 30;
    const ssize_t c = copy_file_range(in, &from, out, nullptr, chunk, 0);
    if (c <= 0) {
      if (c < 0 && errno == EINTR) continue;
      break;
    }
    offset += static_cast<uint64_t>(c);
    n -= static_cast<uint64_t>(c);
  }
#endif
  static uint8_t block[256 * 1024];
  while (n > 0) {
    const size_t want = n < sizeof block ? static_cast<size_t>(n) : sizeof block;
    const long long got = io_read_at(in, offset, block, want);
    if (got < 0) return io_status::read_error;
    if (got == 0) return io_status::short_input;
    if (!io_write_all(out, block, static_cast<size_t>(got))) return io_status::write_error;
    offset += static_cast<uint64_t>(got);
    n -= static_cast<uint64_t>(got);
  }
  return io_status::ok;
}

std::string io_last_error() { return std::strerror(errno); }

// ----------------------------------------------------------------- outputs

// Temporary files the signal handler removes: fixed slots, filled before
// they are marked in use, so the handler only reads finished names.
namespace {
constexpr int IO_SLOTS = 8;
char io_temp_name[IO_SLOTS][PATH_MAX + 1];
volatile sig_atomic_t io_temp_used[IO_SLOTS];

int io_claim_slot(const std::string& temp) {
  if (temp.size() > PATH_MAX) return -1;
  for (int i = 0; i < IO_SLOTS; i++) {
    if (!io_temp_used[i]) {
      std::memcpy(io_temp_name[i], temp.c_str(), temp.size() + 1);
      io_temp_used[i] = 1;
      return i;
    }
  }
  return -1;
}

void io_on_signal(int sig) {
  for (int i = 0; i < IO_SLOTS; i++) {
    if (io_temp_used[i]) unlink(io_temp_name[i]);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}
}  // namespace

void io_init_signals() {
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction action = {};
  action.sa_handler = io_on_signal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(sig, &action, nullptr);
  }
}

bool io_output::exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ||
         (!path.empty() && path.back() == '/' && stat(path.c_str(), &st) == 0);
}

bool io_output::create(const std::string& path, std::string* error) {
  path_ = path;
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) {
    *error = "Is a directory";
    return false;
  }
  // A hidden name beside the output, so that publishing it is a link
  // within one file system; a long name falls back to a short one.
  std::string pattern = dir + "." + base + ".tonetool-XXXXXX";
  if (base.size() + 17 > NAME_MAX) pattern = dir + ".tonetool-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // Block the signals while the name is not yet in the handler's list.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGHUP);
  sigprocmask(SIG_BLOCK, &block, &old);
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ >= 0) {
    temp_ = name.data();
    slot_ = io_claim_slot(temp_);
  } else {
    *error = io_last_error();
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (fd_ >= 0 && slot_ < 0) {
    *error = "too many outputs";
    discard();
    return false;
  }
  if (fd_ >= 0) {
    // mkostemp makes the file private; the output gets a new file's usual
    // permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
  }
  return fd_ >= 0;
}

bool io_output::publish(bool* exists, std::string* error) {
  *exists = false;
  if (fsync(fd_) != 0 || close(fd_) != 0) {
    fd_ = -1;
    *error = io_last_error();
    return false;
  }
  fd_ = -1;
  // link never replaces: a file that appeared at the path meanwhile wins.
  if (link(temp_.c_str(), path_.c_str()) != 0) {
    *exists = errno == EEXIST;
    *error = io_last_error();
    return false;
  }
  published_ = true;
  unlink(temp_.c_str());
  io_temp_used[slot_] = 0;
  slot_ = -1;
  return true;
}

void io_output::discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (slot_ >= 0) {
    unlink(temp_.c_str());
    io_temp_used[slot_] = 0;
    slot_ = -1;
  }
  if (published_) {
    unlink(path_.c_str());
    published_ = false;
  }
}

io_output::~io_output() {
  if (fd_ >= 0 || slot_ >= 0) {
    discard();
  }
}
