// Report files written whole or not at all, never over an existing file.
#pragma once
#include <string>

// Writes `content` to `path`: into a hidden temporary file created exclusively
// in the same directory, flushed to disk, then published under `path` with an
// operation that never replaces an existing file. On any failure the
// temporary file is removed and nothing appears under `path`. "-" is standard
// output. Returns 0, or the errno of the failure (EEXIST: `path` exists).
int out_file_write(const std::string& path, const std::string& content);
