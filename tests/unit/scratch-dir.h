// A scratch directory for a test, removed with everything in it.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

class ScratchDir {
 public:
  // A fresh directory under the test's temporary one, named from `prefix`.
  explicit ScratchDir(const std::string& prefix) {
    std::string pattern = testing::TempDir() + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    EXPECT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name.data();
  }
  ~ScratchDir() {
    for (const std::string& name : names()) {
      const std::string p = path(name);
      if (unlink(p.c_str()) != 0) rmdir(p.c_str());
    }
    rmdir(dir_.c_str());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Every name in the directory, hidden ones included, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    DIR* d = opendir(dir_.c_str());
    if (d == nullptr) return found;
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") found.push_back(name);
    }
    closedir(d);
    std::sort(found.begin(), found.end());
    return found;
  }

  // Writes the file `name` with `content`; returns its path.
  std::string write(const std::string& name, const std::string& content) const {
    const std::string p = path(name);
    FILE* f = std::fopen(p.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
      EXPECT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
      std::fclose(f);
    }
    return p;
  }

  // The content of the file `name`, or "(none)" when it cannot be opened.
  std::string read(const std::string& name) const {
    FILE* f = std::fopen(path(name).c_str(), "rb");
    if (f == nullptr) return "(none)";
    std::string content;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
    std::fclose(f);
    return content;
  }

 private:
  std::string dir_;
};
