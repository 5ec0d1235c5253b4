// Unit tests: the image writer's size limit and write checks, driven in-process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "soundimage/tonepack.h"
#include "scratch-dir.h"
#include "wav-build.h"

namespace {

using wav_build::put_le;

// An 8-bit mono 8000 Hz WAV whose data chunk declares `samples` bytes.
// With `sparse` the samples are a hole made by truncate, so a file of
// nearly 4 GiB costs no disk space and no time to build.
std::string write_wav(const ScratchDir& dir, const std::string& name, uint32_t samples,
                      bool sparse) {
  std::string bytes = "RIFF";
  put_le(bytes, 36 + samples, 4);  // not checked, may wrap
  bytes += "WAVEfmt ";
  put_le(bytes, 16, 4);
  put_le(bytes, 1, 2);
  put_le(bytes, 1, 2);
  put_le(bytes, 8000, 4);
  put_le(bytes, 8000, 4);
  put_le(bytes, 1, 2);
  put_le(bytes, 8, 2);
  bytes += "data";
  put_le(bytes, samples, 4);
  if (!sparse) {
    for (uint32_t i = 0; i < samples; i++) {
      bytes += static_cast<char>(i & 0xFF);
    }
  }
  const std::string file = dir.write(name, bytes);
  if (sparse) {
    EXPECT_EQ(truncate(file.c_str(), off_t{44} + samples), 0);
  }
  return file;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// tonepack_main on these arguments: its exit status and standard output.
int run(std::vector<std::string> args, std::string* out) {
  args.insert(args.begin(), "tonepack");
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  const int status = tonepack_main(static_cast<int>(args.size()), argv.data());
  *out = testing::internal::GetCapturedStdout();
  return status;
}

const char* const PART_NAMES[3] = {"start.wav", "repeat.wav", "end.wav"};

struct SizeCase {
  const char* what;
  int parts;  // 1: one-shot, 3: repeat
  uint32_t samples[3];
  int named;  // the input the refusal names
};

}  // namespace

// The end of the image (header + all samples) must fit 32 bits, so that a
// player's address + size never wraps. The refusal comes while sizing,
// before a single sample is copied, names the input that pushes the end
// past 0xFFFFFFFF and leaves no output behind.
TEST(WriterSizeLimit, RefusesImagesEndingPastFourGiB) {
  const SizeCase cases[] = {
      {"one-shot ending at 2^32", 1, {0xFFFFFFF4u, 0, 0}, 0},
      {"one-shot of the largest declared size", 1, {0xFFFFFFFFu, 0, 0}, 0},
      {"repeat part passes 2^32", 3, {0x80000000u, 0x80000000u, 0}, 1},
      {"end part ends at 2^32", 3, {0x80000000u, 0x7FFFFFE0u, 4}, 2},
      {"every part at the largest size", 3, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, 0},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("tonepack-unit-");
    std::vector<std::string> args;
    std::string named;
    for (int i = 0; i < c.parts; i++) {
      args.push_back(write_wav(dir, PART_NAMES[i], c.samples[i], true));
      if (i == c.named) {
        named = args.back();
      }
    }
    const std::string image = dir.path("out.bin");
    args.push_back(image);
    std::string out;
    EXPECT_EQ(run(args, &out), 1);
    EXPECT_EQ(out, "ERROR - UNSUPPORTED FORMAT: " + named + "\n");
    EXPECT_FALSE(exists(image));
  }
}

// One byte less and the image is accepted: sizing passes, the report shows
// the full 32-bit values, and writing starts (and fails on the full device,
// which keeps the test from copying 4 GiB).
TEST(WriterSizeLimit, AcceptsImagesEndingAtTheLastAddress) {
  ScratchDir dir("tonepack-unit-");
  const std::string start = write_wav(dir, "start.wav", 0x80000000u, true);
  const std::string repeat = write_wav(dir, "repeat.wav", 0x7FFFFFE0u, true);
  const std::string end = write_wav(dir, "end.wav", 3, true);
  f_wav[0] = start.c_str();
  f_wav[1] = repeat.c_str();
  f_wav[2] = end.c_str();
  opt_verbose = 1;
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  testing::internal::CaptureStdout();
  const tonepack_error error = tonepack(IMAGE_REPEAT, full);
  const std::string out = testing::internal::GetCapturedStdout();
  std::fclose(full);
  opt_verbose = 0;
  EXPECT_EQ(error.status, tonepack_status::cannot_write);
  EXPECT_EQ(out,
            "TYPE: REPEAT\n"
            "ADDR-START:  0x00001C\n"
            "SIZE-START:  0x80000000\n"
            "ADDR-REPEAT: 0x8000001C\n"
            "SIZE-REPEAT: 0x7FFFFFE0\n"
            "ADDR-END:    0xFFFFFFFC\n"
            "SIZE-END:    0x000003\n");

  const std::string oneshot = write_wav(dir, "oneshot.wav", 0xFFFFFFF3u, true);
  f_wav[0] = oneshot.c_str();
  f_wav[1] = f_wav[2] = nullptr;
  full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(tonepack(IMAGE_ONESHOT, full).status, tonepack_status::cannot_write);
  std::fclose(full);
}

// A refused write is an error whether it fails while samples are copied or
// only when the buffered header is flushed at the end.
TEST(WriterWrites, FailedWritesAreErrors) {
  for (uint32_t samples : {0u, 100u, 300000u}) {
    SCOPED_TRACE(samples);
    ScratchDir dir("tonepack-unit-");
    const std::string a = write_wav(dir, "a.wav", samples, false);
    f_wav[0] = a.c_str();
    f_wav[1] = f_wav[2] = nullptr;
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    const tonepack_error error = tonepack(IMAGE_ONESHOT, full);
    std::fclose(full);
    EXPECT_EQ(error.status, tonepack_status::cannot_write);
  }
}

// tonepack_main can run many times in one process (tests, fuzzing): "-v" and
// the inputs of one run must not carry over into the next.
TEST(WriterMain, RunsDoNotShareState) {
  ScratchDir dir("tonepack-unit-");
  const std::string a = write_wav(dir, "a.wav", 4, false);
  std::string out;
  EXPECT_EQ(run({"-v", a, a, a, dir.path("repeat.bin")}, &out), 0);
  EXPECT_EQ(out.substr(0, 13), "TYPE: REPEAT\n");
  EXPECT_EQ(run({a, dir.path("oneshot.bin")}, &out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(f_wav[1], nullptr);
}
