// Test helpers for layoutcheck's reports: shipped scripts, a scratch directory
// and the external tools that read the reports.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "session/script-lines.h"
#include "sweep/sweep.h"

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string example(const std::string& name) {
  return read_text(std::filesystem::path(EXAMPLES_DIR) / name);
}

inline const char* const EXAMPLES[] = {"ato-reverse.txt", "oval-crossing.txt",
                                       "station-shuttle.txt"};

inline script_lines lines_of(const std::string& image) {
  script_lines lines;
  std::string error;
  EXPECT_TRUE(script_lines_read(image, lines, error)) << error;
  return lines;
}

// A '?' or '$' line of a hand-made sweep.
inline sweep_jump sweep_jump_of(uint16_t line, uint32_t taken, uint32_t not_taken) {
  sweep_jump j{};
  j.line = line;
  j.taken = taken;
  j.not_taken = not_taken;
  return j;
}

// A fresh directory under the system's temporary one, removed afterwards.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("layoutcheck-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
            std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  const std::filesystem::path& dir() const { return dir_; }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  // Whether a program is installed (CI installs graphviz and lcov; a
  // developer's machine may lack them).
  static bool installed(const std::string& program) {
    return run("command -v " + program + " >/dev/null") == 0;
  }
  // Runs a shell command; returns its exit status and what it printed.
  static int run(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
    int status = ::pclose(pipe);
    if (output != nullptr) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::filesystem::path dir_;
};
