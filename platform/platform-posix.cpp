// Safe input and output files, signal cleanup, standard streams and the
// clock on POSIX systems.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/platform-output-calls.h"
#include "platform/platform.h"

static_assert(sizeof(off_t) >= 8, "inputs and outputs beyond 2 GiB need 64-bit file positions");

// ------------------------------------------------------------------ inputs

bool platform_open_regular(const char* path, platform_file* file, uint64_t* size) {
  *file = -1;
  *size = 0;
  // Look before opening: opening a device or a FIFO can block or have an
  // effect of its own. The type is checked again on what was opened, in
  // case the path changed in between.
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1) {
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  *file = fd;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

int64_t platform_read_at(platform_file file, uint64_t position, void* buffer, size_t n) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  size_t got = 0;
  while (got < n) {
    const uint64_t at = position + got;
    if (at > static_cast<uint64_t>(INT64_MAX)) {
      break;  // no file reaches that far
    }
    const ssize_t r = pread(file, bytes + got, n - got, static_cast<off_t>(at));
    if (r < 0) {
      if (errno == EINTR) {
        continue;
      }
      return -1;
    }
    if (r == 0) {
      break;
    }
    got += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(got);
}

void platform_close(platform_file file) {
  if (file >= 0) {
    close(file);
  }
}

uint64_t platform_copy_range(platform_file in, uint64_t position, std::FILE* out, size_t n) {
#ifdef __linux__
  // The stream holds nothing buffered, so its file position is the
  // descriptor's, which the copy moves on.
  if (position > static_cast<uint64_t>(INT64_MAX)) {
    return 0;
  }
  auto from = static_cast<off_t>(position);
  const ssize_t copied = copy_file_range(in, &from, fileno(out), nullptr, n, 0);
  return copied > 0 ? static_cast<uint64_t>(copied) : 0;
#else
  (void)in;
  (void)position;
  (void)out;
  (void)n;
  return 0;
#endif
}

// ------------------------------------------------------------------ outputs

static_assert(PATH_MAX <= PLATFORM_OUTPUT_DIR_MAX, "the slots hold any directory part");

namespace {

std::atomic<int> platform_caught{0};

// The signals blocked under the guard, and the mask they replaced.
thread_local sigset_t guard_saved;

// Makes a publication survive a crash of the machine; a file system that
// cannot sync a directory loses nothing of the image itself.
void sync_directory(const char* path) {
  const char* slash = std::strrchr(path, '/');
  char dir[PATH_MAX + 64];
  if (slash == nullptr) {
    std::strcpy(dir, ".");
  } else {
    const size_t n = static_cast<size_t>(slash - path) + 1;
    std::memcpy(dir, path, n);
    dir[n] = '\0';
  }
  const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

}  // namespace

// Blocks SIGINT, SIGTERM and SIGHUP: the handler runs on this thread.
output_call_guard::output_call_guard() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, &guard_saved);
}

output_call_guard::~output_call_guard() { pthread_sigmask(SIG_SETMASK, &guard_saved, nullptr); }

platform_status output_call_lookup(const char* path) {
  struct stat st;
  if (lstat(path, &st) == 0) {
    return platform_status::exists;
  }
  // Only a name that is merely missing can be created.
  return errno == ENOENT ? platform_status::ok : platform_status::failed;
}

size_t output_call_dir_length(const char* path, size_t) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
}

size_t output_call_dir_max() { return PATH_MAX; }

unsigned long output_call_process_id() { return static_cast<unsigned long>(getpid()); }

uint64_t output_call_clock_bits() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<uint64_t>(now.tv_nsec) << 20) ^ static_cast<uint64_t>(now.tv_sec);
}

std::FILE* output_call_create(const char* temp) {
  const int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    const int cause = errno;
    close(fd);
    unlink(temp);
    errno = cause;
  }
  return file;
}

bool output_call_sync(std::FILE* file) { return fsync(fileno(file)) == 0; }

platform_status output_call_publish(const char* temp, const char* path, bool* moved) {
  *moved = false;
  bool published = false;
  int cause = ENOSYS;
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, temp, AT_FDCWD, path, RENAME_NOREPLACE) == 0) {
    *moved = true;
    published = true;
  }
  cause = errno;
#endif
  // A file system without the no-replace rename: a hard link never
  // replaces either, and the temporary name goes afterwards.
  if (!published && (cause == EINVAL || cause == ENOSYS || cause == ENOTSUP)) {
    if (link(temp, path) == 0) {
      published = true;
    } else {
      cause = errno;
    }
  }
  // Nor hard links (some file systems, and the host files of the
  // WebAssembly build under Node.js): an exclusive create claims the name,
  // then the finished file moves over the empty claim.
  if (!published && (cause == EMLINK || cause == EPERM || cause == ENOSYS || cause == ENOTSUP)) {
    const int claim = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (claim < 0) {
      cause = errno;
    } else {
      close(claim);
      if (std::rename(temp, path) == 0) {
        *moved = true;
        published = true;
      } else {
        cause = errno;
        unlink(path);
      }
    }
  }
  if (published) {
    sync_directory(path);
    return platform_status::ok;
  }
  errno = cause;
  return cause == EEXIST ? platform_status::exists : platform_status::failed;
}

void output_call_remove(const char* temp) { unlink(temp); }

// ----------------------------------------------------------------- signals

extern "C" void platform_on_signal(int number) {
  const int saved = errno;
  platform_outputs_remove_armed();
  // A reader that went away: the write that raised it cannot succeed, so
  // the process ends now, as it would without the handler.
  if (number == SIGPIPE) {
    platform_signal_exit(number);
  }
  int expected = 0;
  if (!platform_caught.compare_exchange_strong(expected, number)) {
    platform_signal_exit(number);
  }
  errno = saved;
}

void platform_signals_init() {
  signal(SIGXFSZ, SIG_IGN);
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction old;
    if (sigaction(number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
      continue;  // whoever started us wants it ignored (nohup, background job)
    }
    struct sigaction action {};
    action.sa_handler = platform_on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked write returns to the program
    sigaction(number, &action, nullptr);
  }
}

int platform_signal_caught() { return platform_caught.load(std::memory_order_acquire); }

void platform_signal_exit(int number) {
  platform_outputs_remove_armed();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, number);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(number);
  _exit(128 + number);
}

void platform_catch_interrupts(platform_signal_handler handler) {
  for (int number : {SIGINT, SIGTERM}) {
    // A signal ignored by whoever started the program stays ignored.
    if (std::signal(number, handler) == SIG_IGN) {
      std::signal(number, SIG_IGN);
    }
  }
  signal(SIGXFSZ, SIG_IGN);
}

// ----------------------------------------------------------------- console

void platform_stdio_binary() {}  // POSIX streams never translate

bool platform_is_terminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

int platform_stdout_write(const char* data, size_t n) {
  while (n > 0) {
    const ssize_t done = write(STDOUT_FILENO, data, n);
    if (done >= 0) {
      data += done;
      n -= static_cast<size_t>(done);
      continue;
    }
    if (errno == EINTR) {
      continue;
    }
    // A parent may hand down a non-blocking descriptor: "would block"
    // means later, not never.
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return errno;
    }
    pollfd ready{STDOUT_FILENO, POLLOUT, 0};
    if (poll(&ready, 1, -1) < 0 && errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

// ------------------------------------------------------------------- clock

int64_t platform_monotonic_ns() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

unsigned platform_cpu_count() {
#if defined(__linux__) && defined(CPU_COUNT)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

platform_shell platform_command_shell() { return platform_shell::posix; }
