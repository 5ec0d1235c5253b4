// Test helper: runs layoutrun's modules in-process with standard output captured.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "emulator/emu-out.h"
#include "emulator/emu-run.h"

class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    emu_run_reset();
    captured().clear();
    emu_out_to_callback(&RunFixture::sink, &captured());
  }
  void TearDown() override { emu_out_to_stdout(); }

 public:
  // Everything printed so far.
  static std::string output() {
    emu_out_flush();
    return captured();
  }
  static void clear_output() {
    emu_out_flush();
    captured().clear();
  }
  // The script memory holds text, then erased bytes.
  static void load(const std::string& text) {
    emu_run_load_memory(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

 private:
  static std::string& captured() {
    static std::string text;
    return text;
  }
  static void sink(void* context, const char* data, size_t n) {
    static_cast<std::string*>(context)->append(data, n);
  }
};
