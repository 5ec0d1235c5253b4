// Unit tests: the shared WAV reader. What the case files cannot reach: the
// sampler loop, reads that straddle the read buffer's edge, sub-ranges of
// the samples, and inputs that are not regular files.
#include "soundimage/wav-read.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "scratch-dir.h"
#include "wav-build.h"

namespace {

using namespace wav_build;

// Everything the reader says about one input, as one comparable text.
std::string reading(wav_input* in) {
  wav_layout layout;
  const wav_status status = wav_check(in, &layout);
  std::string text = "status " + std::to_string(static_cast<int>(status));
  if (status != wav_status::ok) {
    return text;
  }
  text += " data " + std::to_string(layout.data_offset) + "+" + std::to_string(layout.data_size);
  wav_loop loop;
  const wav_loop_status found = wav_find_loop(in, layout, &loop);
  text += " loop " + std::to_string(static_cast<int>(found)) + " " + std::to_string(loop.loops) +
          " " + std::to_string(loop.start) + ".." + std::to_string(loop.end);
  char* copy = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&copy, &size);
  const wav_status copied = wav_copy_samples(in, layout, 0, layout.data_size, out);
  std::fclose(out);
  text += " copy " + std::to_string(static_cast<int>(copied)) + " " + std::to_string(size) +
          " sum " + std::to_string(std::hash<std::string>{}(std::string(copy, size)));
  std::free(copy);
  return text;
}

std::string reading_memory(const bytes& content) {
  auto in = std::make_unique<wav_input>();
  wav_open_memory(in.get(), reinterpret_cast<const uint8_t*>(content.data()), content.size());
  std::string text = reading(in.get());
  wav_close(in.get());
  return text;
}

std::string reading_file(const std::string& path) {
  auto in = std::make_unique<wav_input>();
  const wav_status opened = wav_open(in.get(), path.c_str());
  std::string text = opened == wav_status::ok ? reading(in.get())
                                              : "open " + std::to_string(static_cast<int>(opened));
  wav_close(in.get());
  return text;
}

struct LoopCase {
  const char* what;
  bytes chunks;
  wav_loop_status status;
  uint32_t loops, start, end;
};

}  // namespace

// The first loop of the first "smpl" chunk, wherever it stands; a chunk that
// cannot hold what it declares is malformed, never read past.
TEST(WavLoop, FirstLoopOfTheFirstSamplerChunk) {
  const bytes data = chunk("data", counting(1000));
  const bytes odd_data = chunk("data", counting(999));
  const bytes one = chunk("smpl", smpl_body(1, {{100, 899}}));
  const LoopCase cases[] = {
      {"no smpl chunk", data, wav_loop_status::absent, 0, 0, 0},
      {"after data", data + one, wav_loop_status::found, 1, 100, 899},
      {"before data", one + data, wav_loop_status::found, 1, 100, 899},
      {"after odd-sized data and its pad byte", odd_data + one, wav_loop_status::found, 1, 100,
       899},
      {"several loops: the first", data + chunk("smpl", smpl_body(3, {{5, 6}, {7, 8}, {9, 10}})),
       wav_loop_status::found, 3, 5, 6},
      {"the first of two smpl chunks", data + one + chunk("smpl", smpl_body(1, {{1, 2}})),
       wav_loop_status::found, 1, 100, 899},
      {"behind other chunks",
       chunk("LIST", bytes("INFOISFT", 8)) + data + chunk("cue ", bytes(28, '\0')) + one,
       wav_loop_status::found, 1, 100, 899},
      {"no loops declared", data + chunk("smpl", smpl_body(0, {})), wav_loop_status::found, 0, 0,
       0},
      {"loop points outside the data are as stored",
       data + chunk("smpl", smpl_body(1, {{5000, 9000}})), wav_loop_status::found, 1, 5000, 9000},
      {"shorter than its fixed part", data + chunk("smpl", bytes(35, '\0')),
       wav_loop_status::malformed, 0, 0, 0},
      {"declares more loops than it holds", data + chunk("smpl", smpl_body(2, {{1, 2}})),
       wav_loop_status::malformed, 0, 0, 0},
      {"declares 2^32-1 loops", data + chunk("smpl", smpl_body(0xFFFFFFFFu, {{1, 2}})),
       wav_loop_status::malformed, 0, 0, 0},
      {"reaches past the end of the file", data + chunk("smpl", smpl_body(1, {{1, 2}}), 200),
       wav_loop_status::malformed, 0, 0, 0},
      {"cut short in its fixed part", data + bytes("smpl\x3c\0\0\0", 8) + bytes(20, '\0'),
       wav_loop_status::malformed, 0, 0, 0},
      {"a header cut short after data ends the search", data + bytes("smp", 3),
       wav_loop_status::absent, 0, 0, 0},
      {"a chunk past the end hides what follows", data + chunk("JUNK", bytes(4, 'x'), 4000) + one,
       wav_loop_status::absent, 0, 0, 0},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.what);
    const bytes content = wav_of(c.chunks);
    auto in = std::make_unique<wav_input>();
    wav_open_memory(in.get(), reinterpret_cast<const uint8_t*>(content.data()), content.size());
    wav_layout layout;
    ASSERT_EQ(wav_check(in.get(), &layout), wav_status::ok);
    wav_loop loop;
    EXPECT_EQ(wav_find_loop(in.get(), layout, &loop), c.status);
    EXPECT_EQ(loop.loops, c.loops);
    EXPECT_EQ(loop.start, c.start);
    EXPECT_EQ(loop.end, c.end);
  }
}

// A file is read through a 128 KiB buffer; a file in memory is in view all
// at once. Chunk headers, the sampler chunk and the samples placed across
// every kind of buffer edge must read the same both ways.
TEST(WavBuffer, FilesReadAsTheirBytesInMemory) {
  ScratchDir dir("wav-read-unit-");
  const size_t edge = WAV_BUFFER_SIZE;
  std::mt19937 random(15);
  int files = 0;
  // Header positions just before, on and after the buffer edges: the pad
  // before them fills the gap from the end of "fmt " (offset 44).
  for (size_t target : {edge - 9, edge - 8, edge - 5, edge - 1, edge, edge + 1, 2 * edge - 4,
                        2 * edge + 3, 3 * edge - 8}) {
    for (int layout = 0; layout < 4; layout++) {
      SCOPED_TRACE("header near " + std::to_string(target) + ", layout " + std::to_string(layout));
      bytes chunks;
      // One LIST chunk (declared size may be odd) ends where the next
      // header is to start.
      const size_t body = target - 44 - 8 - (layout == 1 ? 1 : 0);
      chunks += chunk("LIST", counting(body, 3));
      switch (layout) {
        case 0:  // data right at the target, samples across the next edge
          chunks += chunk("data", counting(edge + 77));
          break;
        case 1:  // odd LIST: its pad byte shifts "data"
          chunks += chunk("data", counting(333));
          break;
        case 2:  // smpl at the target, data after it
          chunks += chunk("smpl", smpl_body(1, {{7, 300}})) + chunk("data", counting(4000, 9));
          break;
        case 3:  // empty chunks at the target, then data, then smpl
          chunks += bytes(8 * 40, '\0') + chunk("data", counting(1, 1)) +
                    chunk("smpl", smpl_body(2, {{0, 0}, {3, 4}}));
          break;
      }
      chunks += bytes(random() % 3, 'z');  // trailing bytes
      const bytes content = wav_of(chunks);
      const std::string file = dir.write("in" + std::to_string(files++) + ".wav", content);
      const std::string want = reading_memory(content);
      EXPECT_EQ(want.substr(0, 8), "status 0");
      EXPECT_EQ(reading_file(file), want);
    }
  }
  // Refusals read the same too: no "data" at all, and one that is too short.
  for (const bytes& chunks :
       {bytes(3 * edge, '\0'), chunk("LIST", counting(edge)) + chunk("data", bytes(10, 'x'), 11)}) {
    const bytes content = wav_of(chunks);
    EXPECT_EQ(reading_file(dir.write("refused" + std::to_string(files++) + ".wav", content)),
              reading_memory(content));
    EXPECT_EQ(reading_memory(content), "status 8");
  }
}

// Any part of the samples can be copied; a range beyond them is refused
// before a byte is written.
TEST(WavCopy, SubRangesOfTheSamples) {
  const bytes content = wav_of(chunk("LIST", bytes(5, 'l')) + chunk("data", counting(600)));
  auto in = std::make_unique<wav_input>();
  wav_open_memory(in.get(), reinterpret_cast<const uint8_t*>(content.data()), content.size());
  wav_layout layout;
  ASSERT_EQ(wav_check(in.get(), &layout), wav_status::ok);
  struct Range {
    uint32_t first, count;
    wav_status status;
  };
  for (const Range& r :
       {Range{0, 600, wav_status::ok}, Range{599, 1, wav_status::ok}, Range{256, 0, wav_status::ok},
        Range{600, 0, wav_status::ok}, Range{100, 501, wav_status::unsupported},
        Range{601, 0, wav_status::unsupported}, Range{0xFFFFFFFFu, 2, wav_status::unsupported}}) {
    SCOPED_TRACE(std::to_string(r.first) + "+" + std::to_string(r.count));
    char* copy = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&copy, &size);
    EXPECT_EQ(wav_copy_samples(in.get(), layout, r.first, r.count, out), r.status);
    std::fclose(out);
    const std::string want = r.status == wav_status::ok ? counting(r.count, r.first) : "";
    EXPECT_EQ(std::string(copy, size), want);
    std::free(copy);
  }
}

// Only a regular file is an input; anything else is refused at once, as a
// missing file is, without reading from it or waiting on it.
TEST(WavOpen, OnlyRegularFiles) {
  ScratchDir dir("wav-read-unit-");
  const std::string fifo = dir.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string directory = dir.path("dir");
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  const std::string socket_path = dir.path("sock");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string link_to_fifo = dir.path("link");
  ASSERT_EQ(symlink(fifo.c_str(), link_to_fifo.c_str()), 0);
  const std::string good = dir.write("good.wav", wav_of(chunk("data", counting(3))));
  const std::string link_to_good = dir.path("good-link");
  ASSERT_EQ(symlink(good.c_str(), link_to_good.c_str()), 0);

  auto in = std::make_unique<wav_input>();
  for (const std::string& path :
       {fifo, directory, socket_path, link_to_fifo, std::string("/dev/null"),
        std::string("/dev/zero"), std::string(""), dir.path("missing")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(wav_open(in.get(), path.c_str()), wav_status::not_found);
    EXPECT_EQ(in->file, -1);
  }
  EXPECT_EQ(wav_open(in.get(), nullptr), wav_status::not_found);
  EXPECT_EQ(reading_file(link_to_good), reading_memory(wav_of(chunk("data", counting(3)))));
  close(sock);
}
