// File access for tonetool: inputs read by offset, outputs that appear
// whole or not at all. The operating system's calls stay in this module.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Opens a regular file for reading without ever blocking (a FIFO or a
// device is refused, not waited on). Returns the descriptor, or -1 with
// *error set to the reason ("not a regular file", or the system's text).
int io_open_input(const char* path, std::string* error);
void io_close(int fd);
// The length of an open file; false when it cannot be asked.
bool io_file_size(int fd, uint64_t* size);
// Reads up to n bytes at offset; returns how many it got (fewer only at the
// end of the file), or -1 on a read error (errno set).
long long io_read_at(int fd, uint64_t offset, uint8_t* buffer, size_t n);

enum class io_status { ok, short_input, read_error, write_error };
// Appends n bytes of in, from offset on, to out. short_input when in ends
// before (the file shrank since it was checked); errno tells the rest.
io_status io_copy_range(int in, uint64_t offset, int out, uint64_t n);
// Writes all of buffer; false on an error (errno set).
bool io_write_all(int fd, const void* buffer, size_t n);

// The system's text for the last error.
std::string io_last_error();

// Ignores SIGXFSZ (a file-size limit shows up as a failed write) and makes
// SIGINT, SIGTERM and SIGHUP remove every unpublished output's temporary file
// before the process ends by the signal.
void io_init_signals();

// An output file: written under a hidden temporary name in the output's own
// directory, published under its path only when complete, never replacing
// anything. The destructor removes whatever was not published.
class io_output {
 public:
  io_output() = default;
  io_output(const io_output&) = delete;
  io_output& operator=(const io_output&) = delete;
  ~io_output();

  // Whether anything (file, directory, link, dangling or not) sits at path.
  static bool exists(const std::string& path);
  // Creates the temporary file; false with *error set when it cannot.
  bool create(const std::string& path, std::string* error);
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Flushes the file to disk and gives it its name. false with *exists set
  // when something appeared at the path meanwhile (it is left alone), or
  // with *error set on any other failure.
  bool publish(bool* exists, std::string* error);
  // Removes the file again, published or not (the rest of a set failed).
  void discard();

 private:
  std::string path_;
  std::string temp_;
  int fd_ = -1;
  int slot_ = -1;  // in the signal handler's list of temporary files
  bool published_ = false;
};
