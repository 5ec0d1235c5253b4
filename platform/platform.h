// Operating-system services for safe files: the one place that knows the
// system's calls, so that another system needs only another implementation
// of this header (platform-posix.cpp is the POSIX one).
//
// What the programs get from it:
// - inputs that are regular files, opened without ever blocking;
// - outputs that appear whole or not at all: written to a hidden temporary
//   file in the output's own directory, flushed to disk, then published
//   under the requested name by an operation that never replaces anything;
// - SIGINT, SIGTERM and SIGHUP that remove every unpublished output at once
//   and leave the program to end as the signal says; SIGXFSZ ignored, so a
//   file-size limit shows up as a failed write.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// ------------------------------------------------------------------ inputs

// An input file: the C runtime's file descriptor, -1 when closed.
using platform_file = int;

// Opens path for reading when it names a regular file (after following
// symbolic links). Anything else (missing, a directory, FIFO, terminal,
// device, socket) is refused without blocking and without reading from it.
// On success *file is open and *size holds the file's length at opening.
bool platform_open_regular(const char* path, platform_file* file, uint64_t* size);

// Reads up to n bytes at position without moving any shared file position.
// Returns the number of bytes read (fewer than n only at the end of the
// file, 0 at or past it), or -1 on a read error.
int64_t platform_read_at(platform_file file, uint64_t position, void* buffer, size_t n);

void platform_close(platform_file file);

// ----------------------------------------------------------------- outputs

enum class platform_status {
  ok,
  exists,  // something (file, directory, link) already has the output's name
  failed,  // the output cannot be created, written, flushed or published
};

// An output file being written. `file` is a binary stream at the start of
// the empty temporary file; its buffering may be set before the first
// write. Nothing exists under the requested name until publication.
struct platform_output {
  FILE* file = nullptr;
  const char* path = nullptr;  // the requested name; must outlive the output
  int slot = -1;               // its registration, which signal cleanup sees
};

// At most this many outputs can be open at a time in one process.
constexpr int PLATFORM_MAX_OUTPUTS = 8;

// Prepares an output for path: refuses a path where anything exists
// (exists), and one that can never be created (empty, ending in '/', in a
// missing directory, below a plain file, a name too long: failed); then
// creates the hidden temporary file exclusively in the path's directory
// (failed when that is impossible).
platform_status platform_output_create(platform_output* out, const char* path);

// Flushes the stream and the file to disk, closes it and gives it the
// requested name, unless something has taken that name since creation
// (exists). Afterwards the temporary file is gone in every case, and on
// any failure nothing is left under either name.
platform_status platform_output_publish(platform_output* out);

// Closes and removes an unpublished output; does nothing for one that is
// published or was never created. Safe to call more than once.
void platform_output_discard(platform_output* out);

// ----------------------------------------------------------------- signals

// Called once at start-up: ignores SIGXFSZ and, unless they are already
// ignored (as under nohup), catches SIGINT, SIGTERM, SIGHUP and SIGPIPE.
// A caught signal removes every unpublished output's temporary file at once.
// SIGPIPE then ends the process as it would have anyway; the others are
// recorded for the program to act on, and a second one ends the process at
// once. Blocking reads and writes are not restarted after a caught signal,
// so a program stuck writing to a pipe gets to see it.
void platform_signals_init();

// The first signal caught since start-up, or 0.
int platform_signal_caught();

// Removes every unpublished output and ends the process as the signal says
// (so that the shell sees 128 + signal).
[[noreturn]] void platform_signal_exit(int number);
