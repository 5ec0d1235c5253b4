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

struct mem_stub_state {
  std::FILE* fp = nullptr;
  uint32_t loaded = 0;     // bytes of the copy filled from the image
  bool complete = false;   // the whole image is in the copy
  uint32_t pos = 0;        // address of the next byte read
};

thread_local constinit mem_stub_state image;
// The copy's bytes, apart from the state: only the first image.loaded count.
thread_local constinit uint8_t mem_image[MEM_IMAGE_MAX]{};

// Reads the next piece of the file; false when the file cannot be read.
bool mem_load_chunk() {
  uint32_t want = MEM_IMAGE_MAX - image.loaded < MEM_CHUNK ? MEM_IMAGE_MAX - image.loaded : MEM_CHUNK;
  size_t got = std::fread(mem_image + image.loaded, 1, want, image.fp);
  image.loaded += static_cast<uint32_t>(got);
  if (got < want) {
    image.complete = true;
    return std::ferror(image.fp) == 0;
  }
  if (image.loaded == MEM_IMAGE_MAX) image.complete = true;
  return true;
}

}  // namespace

void mem_emu_init(const char* path) {
  mem_emu_reset();
  image.fp = std::fopen(path, "rb");
  // A directory opens but cannot be read; it would otherwise pass for erased memory.
  if (image.fp == nullptr || !mem_load_chunk()) {
    emu_out_flush();
    std::fprintf(stderr, "CANNOT OPEN: %s\n", path);
    throw emu_stop{};
  }
}

void mem_emu_load(const uint8_t* data, size_t n) {
  mem_emu_reset();
  image.loaded = static_cast<uint32_t>(n < MEM_IMAGE_MAX ? n : MEM_IMAGE_MAX);
  if (image.loaded != 0) std::memcpy(mem_image, data, image.loaded);
  image.complete = true;
}

void mem_emu_reset() {
  if (image.fp != nullptr) std::fclose(image.fp);
  image = {};
}

bool I2C_Exist(uint8_t, uint8_t) { return true; }

void i2c_24fc64_read_begin(uint8_t, uint32_t address, uint8_t) { image.pos = address; }

uint8_t i2c_24fc64_read_byte() {
  while (image.pos >= image.loaded && !image.complete) {
    if (!mem_load_chunk()) break;  // a read error mid-file: the rest reads as erased
  }
  if (image.pos >= image.loaded) return EEPROM_ERASED;
  return mem_image[image.pos++];
}

void i2c_24fc64_read_done() {}
