// Reading a script file or standard input for the checker: the one place
// that touches the platform's files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads at most `limit` bytes of the file at path ("-": standard input, read
// to its end so the writer is never cut off). False with a reason in `error`
// when the file cannot be opened or read.
bool check_read_file(const std::string& path, size_t limit, std::vector<uint8_t>& bytes,
                     std::string& error);
