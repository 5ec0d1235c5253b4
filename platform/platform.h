// Operating-system services: the one place that knows the system's calls,
// so that another system needs only another implementation of this header
// (platform-posix.cpp for POSIX systems, platform-win32.cpp for Windows).
//
// What the programs get from it:
// - inputs that are regular files, opened without ever blocking;
// - outputs that appear whole or not at all: written to a hidden temporary
//   file in the output's own directory, flushed to disk, then published
//   under the requested name by an operation that never replaces anything;
// - SIGINT, SIGTERM and SIGHUP that remove every unpublished output at once
//   and leave the program to end as the signal says; SIGXFSZ ignored, so a
//   file-size limit shows up as a failed write;
// - standard streams that carry bytes unchanged, terminal detection and
//   direct writes to standard output;
// - zeroed page blocks for large tables;
// - a monotonic clock;
// - the number of cores the process may run on.
// - which command shell the user types commands into.
//
// On Windows, "signals" are the console's control events: Ctrl-C is SIGINT;
// Ctrl-Break, closing the console window, logging off and shutting down are
// SIGTERM. Their handlers run on a thread of their own there, so a handler
// may only touch atomics (and remove temporary files, which this module does
// under its own lock). A process ended by one exits with 128 + the number,
// as a POSIX shell reports a process killed by the signal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Where a call fails because the system refused it, errno says why, in the
// C library's terms on every system.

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

// Appends up to n bytes of the input at position to the output, in one
// system call that copies between the files without the bytes passing
// through the process (Linux). Returns how many it copied: 0 where the
// system cannot (another system, another file system, an old kernel, an
// error), and the caller then copies the rest itself. The stream must hold
// nothing buffered (fflush first).
uint64_t platform_copy_range(platform_file in, uint64_t position, std::FILE* out, size_t n);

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

// Called once at start-up by a program that handles interruption itself:
// SIGINT and SIGTERM call handler (with the signal's number), unless whoever
// started the program has them ignored; SIGXFSZ is ignored, so a file-size
// limit shows up as a failed write. Interrupted reads and writes resume.
// On POSIX systems the handler runs as a signal handler: it may only use
// atomics and platform_signal_exit.
using platform_signal_handler = void (*)(int number);
void platform_catch_interrupts(platform_signal_handler handler);

// ----------------------------------------------------------------- console

// Standard input, output and error carry bytes as they are: no line-end
// translation (Windows opens them in text mode). Called once at start-up,
// before anything is read or written.
void platform_stdio_binary();

// True when the stream is an interactive terminal (a console on Windows;
// the null device is not one).
bool platform_is_terminal(std::FILE* stream);

// Writes all n bytes to standard output, past any stdio buffer. Interrupted
// writes resume, and a non-blocking output is waited on until it takes
// more. Returns 0, or the errno value of the failure: EPIPE when the reader
// has gone away.
int platform_stdout_write(const char* data, size_t n);

// ------------------------------------------------------------------- clock

// Nanoseconds on a clock that never goes back; only differences mean anything.
int64_t platform_monotonic_ns();

// ------------------------------------------------------------------- cores

// The cores this process may run on (its affinity, which a container or
// `taskset` may narrow below the machine's), at least 1.
unsigned platform_cpu_count();

// ------------------------------------------------------------------- shell

// The command shell a user types commands into on this system: a POSIX
// shell, or cmd on Windows. A command the programs print for the user to run
// again quotes its words as that shell takes them.
enum class platform_shell { posix, cmd };
platform_shell platform_command_shell();
