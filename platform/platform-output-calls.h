// The system calls behind the outputs that appear whole or not at all, for
// the one implementation of their logic (platform-output.cpp): each system's
// file (platform-posix.cpp, platform-win32.cpp) implements them. Only
// platform/ includes this header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

// The longest directory part of an output's path any system takes.
constexpr size_t PLATFORM_OUTPUT_DIR_MAX = 4096;

// Whether anything has the name: exists; failed when it can never be
// created (a path below a plain file, a name too long, a loop of links;
// errno says why); ok when it is merely missing.
platform_status output_call_lookup(const char* path);

// The length of path's directory part up to and including its last
// separator (0: the current directory), and the longest this system takes.
size_t output_call_dir_length(const char* path, size_t length);
size_t output_call_dir_max();

// What makes a temporary name unlikely to be picked twice: the process id,
// and clock bits that change between calls.
unsigned long output_call_process_id();
uint64_t output_call_clock_bits();

// Creates the file temp exclusively (hidden where the system hides files by
// an attribute) and opens it as a binary stream for writing; nullptr with
// errno set otherwise, EEXIST when the name is taken.
std::FILE* output_call_create(const char* temp);

// Sends what the system holds of the file's data to the disk (the stream is
// flushed already).
bool output_call_sync(std::FILE* file);

// Gives the closed file temp the name path without ever replacing anything,
// so that it survives a crash of the machine: ok, exists when something has
// that name, failed with errno set. *moved says that temp is gone under its
// own name (false when the file got its new name as a second link).
platform_status output_call_publish(const char* temp, const char* path, bool* moved);

// Removes the file; on POSIX systems safe in a signal handler.
void output_call_remove(const char* temp);

// Held while a slot changes between holding a file and not, so that the
// interruption cleanup never sees half a change: POSIX blocks the signals in
// the calling thread, Windows takes the lock its control handler takes too.
// Not nested.
struct output_call_guard {
  output_call_guard();
  ~output_call_guard();
  output_call_guard(const output_call_guard&) = delete;
  output_call_guard& operator=(const output_call_guard&) = delete;
};

// Removes the temporary file of every output not yet published, with the
// calls above alone (safe in a POSIX signal handler; on Windows the caller
// holds the guard).
void platform_outputs_remove_armed();
