// EEPROM image file: the script EEPROM of the controller, as a file on disk.
#include "emulator/mem-stub.h"

#include <cstdio>
#include <cstring>

#include "emulator/emu-out.h"
#include "emulator/fatal-stub.h"

namespace {

// The largest script EEPROM the controller addresses. The file is read into
// this copy piece by piece, only as far as the cursor has asked for, so
// nothing beyond the script memory is ever read from it.
constexpr uint32_t MEM_IMAGE_MAX = 0x10000;
constexpr uint32_t MEM_CHUNK = 4096;

std::FILE* mem_fp = nullptr;
uint8_t mem_image[MEM_IMAGE_MAX];
uint32_t mem_loaded = 0;     // bytes of mem_image filled from the image
bool mem_complete = false;   // the whole image is in mem_image
uint32_t mem_pos = 0;        // address of the next byte read

// Reads the next piece of the file; false when the file cannot be read.
bool mem_load_chunk() {
  uint32_t want = MEM_IMAGE_MAX - mem_loaded < MEM_CHUNK ? MEM_IMAGE_MAX - mem_loaded : MEM_CHUNK;
  size_t got = std::fread(mem_image + mem_loaded, 1, want, mem_fp);
  mem_loaded += static_cast<uint32_t>(got);
  if (got < want) {
    mem_complete = true;
    return std::ferror(mem_fp) == 0;
  }
  if (mem_loaded == MEM_IMAGE_MAX) mem_complete = true;
  return true;
}

}  // namespace

void mem_emu_init(const char* path) {
  mem_loaded = 0;
  mem_complete = false;
  mem_pos = 0;
  mem_fp = std::fopen(path, "rb");
  // A directory opens but cannot be read; it would otherwise pass for erased memory.
  if (mem_fp == nullptr || !mem_load_chunk()) {
    emu_out_flush();
    std::fprintf(stderr, "CANNOT OPEN: %s\n", path);
    throw emu_stop{};
  }
}

void mem_emu_load(const uint8_t* data, size_t n) {
  mem_fp = nullptr;
  mem_loaded = static_cast<uint32_t>(n < MEM_IMAGE_MAX ? n : MEM_IMAGE_MAX);
  std::memcpy(mem_image, data, mem_loaded);
  mem_complete = true;
  mem_pos = 0;
}

bool I2C_Exist(uint8_t, uint8_t) { return true; }

void i2c_24fc64_read_begin(uint8_t, uint32_t address, uint8_t) { mem_pos = address; }

uint8_t i2c_24fc64_read_byte() {
  while (mem_pos >= mem_loaded && !mem_complete) {
    if (!mem_load_chunk()) break;  // a read error mid-file: the rest reads as erased
  }
  if (mem_pos >= mem_loaded) return 0xFF;
  return mem_image[mem_pos++];
}

void i2c_24fc64_read_done() {}
