// Unit tests: outputs that appear whole or not at all (platform/).
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "scratch-dir.h"

namespace {

using names = std::vector<std::string>;

}  // namespace

// While an output is written only a hidden temporary file exists; publication
// gives it the name, with the permissions a plainly created file gets.
TEST(PlatformOutput, AppearsOnlyWhenPublished) {
  ScratchDir dir("platform-unit-");
  const std::string image = dir.path("image.bin");
  platform_output out;
  ASSERT_EQ(platform_output_create(&out, image.c_str()), platform_status::ok);
  std::fputs("whole image", out.file);
  const names during = dir.names();
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0][0], '.');
  EXPECT_EQ(platform_output_publish(&out), platform_status::ok);
  EXPECT_EQ(dir.names(), names{"image.bin"});
  EXPECT_EQ(dir.read("image.bin"), "whole image");

  const mode_t mask = umask(0);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(image.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  platform_output_discard(&out);  // a published output stays
  EXPECT_EQ(dir.read("image.bin"), "whole image");
}

// A name taken while the output was written is not replaced: publication
// reports it and leaves nothing of its own behind.
TEST(PlatformOutput, NameTakenMeanwhileIsLeftAlone) {
  for (const char* taker : {"file", "directory", "dangling link"}) {
    SCOPED_TRACE(taker);
    ScratchDir dir("platform-unit-");
    const std::string image = dir.path("image.bin");
    platform_output out;
    ASSERT_EQ(platform_output_create(&out, image.c_str()), platform_status::ok);
    std::fputs("mine", out.file);
    if (std::string(taker) == "file") {
      dir.write("image.bin", "theirs");
    } else if (std::string(taker) == "directory") {
      ASSERT_EQ(mkdir(image.c_str(), 0700), 0);
    } else {
      ASSERT_EQ(symlink("nowhere", image.c_str()), 0);
    }
    EXPECT_EQ(platform_output_publish(&out), platform_status::exists);
    EXPECT_EQ(dir.names(), names{"image.bin"});
    if (std::string(taker) == "file") {
      EXPECT_EQ(dir.read("image.bin"), "theirs");
    }
  }
}

// What can never become the output is refused before anything is created.
TEST(PlatformOutput, RefusedPaths) {
  ScratchDir dir("platform-unit-");
  dir.write("plain", "x");
  ASSERT_EQ(mkdir(dir.path("sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink("nowhere", dir.path("dangling").c_str()), 0);
  struct Row {
    std::string path;
    platform_status status;
  };
  const Row rows[] = {
      {dir.path("plain"), platform_status::exists},
      {dir.path("sub"), platform_status::exists},
      {dir.path("sub/"), platform_status::exists},
      {dir.path("dangling"), platform_status::exists},
      {"", platform_status::failed},
      {dir.path("new/"), platform_status::failed},
      {dir.path("missing/image.bin"), platform_status::failed},
      {dir.path("plain/image.bin"), platform_status::failed},
      {dir.path(std::string(300, 'x')), platform_status::failed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    platform_output out;
    EXPECT_EQ(platform_output_create(&out, row.path.c_str()), row.status);
    EXPECT_EQ(out.file, nullptr);
  }
  EXPECT_EQ(dir.names(), (names{"dangling", "plain", "sub"}));
  EXPECT_EQ(dir.read("plain"), "x");
}

// Discarding removes the temporary file; so does a failed write, found at
// publication. Slots are given back either way.
TEST(PlatformOutput, DiscardedAndFailedOutputsLeaveNothing) {
  ScratchDir dir("platform-unit-");
  for (int round = 0; round < 3 * PLATFORM_MAX_OUTPUTS; round++) {
    platform_output out;
    ASSERT_EQ(platform_output_create(&out, dir.path("image.bin").c_str()), platform_status::ok);
    std::fputs("part", out.file);
    if (round % 2 == 0) {
      platform_output_discard(&out);
      platform_output_discard(&out);
    } else {
      std::fclose(out.file);  // every later write and the flush fail
      out.file = std::fopen("/dev/full", "wb");
      std::fputs("more", out.file);
      EXPECT_EQ(platform_output_publish(&out), platform_status::failed);
    }
    EXPECT_EQ(dir.names(), names{});
  }
}

// Several outputs at once, up to the limit; the next one is refused.
TEST(PlatformOutput, SeveralAtOnce) {
  ScratchDir dir("platform-unit-");
  platform_output outs[PLATFORM_MAX_OUTPUTS + 1];
  std::vector<std::string> paths;
  for (int i = 0; i <= PLATFORM_MAX_OUTPUTS; i++) {
    paths.push_back(dir.path("out" + std::to_string(i)));
  }
  for (int i = 0; i < PLATFORM_MAX_OUTPUTS; i++) {
    ASSERT_EQ(platform_output_create(&outs[i], paths[i].c_str()), platform_status::ok);
    std::fprintf(outs[i].file, "%d", i);
  }
  EXPECT_EQ(platform_output_create(&outs[PLATFORM_MAX_OUTPUTS], paths.back().c_str()),
            platform_status::failed);
  EXPECT_EQ(dir.names().size(), static_cast<size_t>(PLATFORM_MAX_OUTPUTS));
  for (int i = 0; i < PLATFORM_MAX_OUTPUTS; i++) {
    EXPECT_EQ(platform_output_publish(&outs[i]), platform_status::ok);
    EXPECT_EQ(dir.read("out" + std::to_string(i)), std::to_string(i));
  }
  EXPECT_EQ(dir.names().size(), static_cast<size_t>(PLATFORM_MAX_OUTPUTS));
}

