// Safe input and output files, console control events, standard streams and
// the clock on Windows.
//
// Paths are the program's arguments as the C runtime hands them over (the
// ANSI code page), so the file calls are the "A" ones.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/platform-output-calls.h"
#include "platform/platform.h"

namespace {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The errno value the C library gives for a system error, so that callers
// can say why a call failed in the same words on every system.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_INVALID_NAME: return EINVAL;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_WRITE_PROTECT: return EROFS;
    default: return EIO;
  }
}

// Sets errno from the thread's last system error and returns false.
bool failed_with_last_error() {
  errno = errno_of(GetLastError());
  return false;
}


// The largest piece handed to one ReadFile or WriteFile (their counts are 32 bits).
constexpr size_t PLATFORM_PIECE = size_t{1} << 30;

}  // namespace

// ------------------------------------------------------------------ inputs

bool platform_open_regular(const char* path, platform_file* file, uint64_t* size) {
  *file = -1;
  *size = 0;
  // Look before opening: a directory or a device has no business being
  // opened. The type is checked again on what was opened (a name such as
  // NUL or CON has attributes and opens as a device).
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return failed_with_last_error();
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    errno = EISDIR;
    return false;
  }
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return failed_with_last_error();
  }
  BY_HANDLE_FILE_INFORMATION info;
  LARGE_INTEGER length;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !GetFileSizeEx(h, &length) ||
      length.QuadPart < 0) {
    CloseHandle(h);
    errno = EINVAL;  // a device, pipe or console
    return false;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return false;
  }
  *file = fd;
  *size = static_cast<uint64_t>(length.QuadPart);
  return true;
}

int64_t platform_read_at(platform_file file, uint64_t position, void* buffer, size_t n) {
  HANDLE h = handle_of(file);
  if (h == INVALID_HANDLE_VALUE) {
    return -1;
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  size_t got = 0;
  while (got < n) {
    const uint64_t at = position + got;
    if (at > static_cast<uint64_t>(INT64_MAX)) {
      break;  // no file reaches that far
    }
    // A position given with the read leaves nothing to a shared file
    // position between reads.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const size_t want = n - got < PLATFORM_PIECE ? n - got : PLATFORM_PIECE;
    DWORD done = 0;
    if (!ReadFile(h, bytes + got, static_cast<DWORD>(want), &done, &where)) {
      if (GetLastError() == ERROR_HANDLE_EOF) {
        break;
      }
      failed_with_last_error();
      return -1;
    }
    if (done == 0) {
      break;
    }
    got += done;
  }
  return static_cast<int64_t>(got);
}

void platform_close(platform_file file) {
  if (file >= 0) {
    _close(file);
  }
}

uint64_t platform_copy_range(platform_file, uint64_t, std::FILE*, size_t) {
  return 0;  // the caller's own copy is as good as anything here
}

// ------------------------------------------------------------------ outputs

// The control handler runs on a thread of its own: it takes the lock that
// the guard holds, so it waits instead of seeing half a change of a slot.
namespace {

// Longer directory names than this are refused (the "A" calls stop at
// MAX_PATH anyway).
constexpr size_t PLATFORM_DIR_MAX = 1024;
static_assert(PLATFORM_DIR_MAX <= PLATFORM_OUTPUT_DIR_MAX, "the slots hold any directory part");

std::atomic<int> platform_caught{0};
SRWLOCK platform_lock = SRWLOCK_INIT;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// A temporary file still open is removed once it is closed (it is opened
// with FILE_SHARE_DELETE), at the latest when the process ends.
void remove_armed_locked() {
  output_call_guard guard;
  platform_outputs_remove_armed();
}

}  // namespace

output_call_guard::output_call_guard() { AcquireSRWLockExclusive(&platform_lock); }

output_call_guard::~output_call_guard() { ReleaseSRWLockExclusive(&platform_lock); }

platform_status output_call_lookup(const char* path) {
  if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) {
    return platform_status::exists;
  }
  // Only a name that is merely missing can be created; a missing directory,
  // a path below a plain file or a name too long never can.
  const DWORD missing = GetLastError();
  errno = errno_of(missing);
  return missing == ERROR_FILE_NOT_FOUND ? platform_status::ok : platform_status::failed;
}

size_t output_call_dir_length(const char* path, size_t length) {
  size_t dir_length = 0;
  for (size_t i = 0; i < length; i++) {
    if (is_separator(path[i]) || (i == 1 && path[i] == ':')) {
      dir_length = i + 1;
    }
  }
  return dir_length;
}

size_t output_call_dir_max() { return PLATFORM_DIR_MAX; }

unsigned long output_call_process_id() { return static_cast<unsigned long>(GetCurrentProcessId()); }

uint64_t output_call_clock_bits() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<uint64_t>(now.QuadPart) ^ (uint64_t{GetTickCount()} << 20);
}

std::FILE* output_call_create(const char* temp) {
  HANDLE h = CreateFileA(temp, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    failed_with_last_error();
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    DeleteFileA(temp);
    errno = EMFILE;
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    const int cause = errno;
    _close(fd);
    DeleteFileA(temp);
    errno = cause;
  }
  return file;
}

bool output_call_sync(std::FILE* file) { return FlushFileBuffers(handle_of(_fileno(file))) != 0; }

platform_status output_call_publish(const char* temp, const char* path, bool* moved) {
  // Hidden only while unfinished: the attribute would travel with the name.
  SetFileAttributesA(temp, FILE_ATTRIBUTE_NORMAL);
  // Without MOVEFILE_REPLACE_EXISTING the move never replaces anything.
  *moved = MoveFileExA(temp, path, MOVEFILE_WRITE_THROUGH) != 0;
  if (*moved) {
    return platform_status::ok;
  }
  const DWORD cause = GetLastError();
  errno = errno_of(cause);
  return cause == ERROR_ALREADY_EXISTS || cause == ERROR_FILE_EXISTS ? platform_status::exists
                                                                    : platform_status::failed;
}

void output_call_remove(const char* temp) { DeleteFileA(temp); }

// ----------------------------------------------------------------- signals

namespace {

std::atomic<platform_signal_handler> platform_handler{nullptr};

// The console calls this on a new thread for each control event.
BOOL WINAPI platform_on_control(DWORD event) {
  int number = 0;
  switch (event) {
    case CTRL_C_EVENT: number = SIGINT; break;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: number = SIGTERM; break;
    default: return FALSE;
  }
  const platform_signal_handler handler = platform_handler.load();
  if (handler == nullptr) {
    return FALSE;
  }
  handler(number);
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    // The system ends the process as soon as this returns: waiting here
    // gives the program the grace the system allows to end on its own.
    Sleep(INFINITE);
  }
  return TRUE;
}

void platform_on_interrupt(int number) {
  remove_armed_locked();
  int expected = 0;
  if (!platform_caught.compare_exchange_strong(expected, number)) {
    platform_signal_exit(number);
  }
}

}  // namespace

void platform_catch_interrupts(platform_signal_handler handler) {
  // A console that ignores Ctrl-C for this process (as its starter asked)
  // never calls the handler for it.
  if (platform_handler.exchange(handler) == nullptr) {
    SetConsoleCtrlHandler(platform_on_control, TRUE);
  }
}

void platform_signals_init() { platform_catch_interrupts(platform_on_interrupt); }

int platform_signal_caught() { return platform_caught.load(std::memory_order_acquire); }

void platform_signal_exit(int number) {
  remove_armed_locked();
  // Ends every thread at once, with nothing of the runtime's exit run on
  // the way: the caller may be a control handler's thread.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(128 + number));
  ExitProcess(static_cast<UINT>(128 + number));
}

// ----------------------------------------------------------------- console

void platform_stdio_binary() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool platform_is_terminal(std::FILE* stream) {
  // _isatty also says yes for the null device; only a console has a mode.
  DWORD mode = 0;
  const HANDLE h = handle_of(_fileno(stream));
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

int platform_stdout_write(const char* data, size_t n) {
  const HANDLE h = handle_of(_fileno(stdout));
  if (h == INVALID_HANDLE_VALUE || h == nullptr) {
    return EBADF;
  }
  while (n > 0) {
    const size_t want = n < PLATFORM_PIECE ? n : PLATFORM_PIECE;
    DWORD done = 0;
    if (!WriteFile(h, data, static_cast<DWORD>(want), &done, nullptr)) {
      return errno_of(GetLastError());
    }
    if (done == 0) {
      Sleep(1);  // a pipe in no-wait mode that is full: later, not never
      continue;
    }
    data += done;
    n -= done;
  }
  return 0;
}

// ------------------------------------------------------------------- clock

int64_t platform_monotonic_ns() {
  LARGE_INTEGER count;
  LARGE_INTEGER frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  const int64_t f = frequency.QuadPart;
  return count.QuadPart / f * 1000000000 + count.QuadPart % f * 1000000000 / f;
}

unsigned platform_cpu_count() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned n = 0;
    for (; process != 0; process &= process - 1) ++n;
    return n;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1u;
}

platform_shell platform_command_shell() { return platform_shell::cmd; }
