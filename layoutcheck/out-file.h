// Report files written whole or not at all, never over an existing file.
#pragma once
#include <string>

// Writes `content` to `path` through the platform's safe outputs: a hidden
// temporary file in the same directory, flushed to disk, then published under
// `path` by an operation that never replaces an existing file. On any failure,
// and once a signal has asked the program to stop, nothing appears under
// `path`. "-" is standard output. Returns 0, or the errno of the failure
// (EEXIST: something has the name `path`; EINTR: a signal came).
int out_file_write(const std::string& path, const std::string& content);
