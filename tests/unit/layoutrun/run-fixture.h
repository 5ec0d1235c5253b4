// Test helper: runs layoutrun's modules in-process with standard output captured.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "emulator/emu-out.h"
#include "emulator/layoutrun.h"
#include "emulator/mem-stub.h"

class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    layoutrun_reset();
    captured().clear();
    emu_out_set_sink(&RunFixture::sink);
  }
  void TearDown() override { emu_out_set_sink(nullptr); }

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
    mem_emu_load(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

 private:
  static std::string& captured() {
    static std::string text;
    return text;
  }
  static void sink(const char* data, size_t n) { captured().append(data, n); }
};
