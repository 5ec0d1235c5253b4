// tonetool's inputs and outputs: images and WAV files read at positions,
// and the WAV files of a run, which all appear or none does.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "soundimage/wav-read.h"
#include "tonetool/image-read.h"
#include "tonetool/loop-search.h"

// ---------------------------------------------------------------- inputs

struct input_file {
  std::string path;
  platform_file fd = -1;
  uint64_t size = 0;
  input_file() = default;
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;
  ~input_file() { platform_close(fd); }
};

// Opens path as a regular file: false, with *why ("no such file", ...),
// when it cannot.
bool input_try_open(input_file& in, const std::string& path, std::string* why);
// The same, failing with status 1 when it cannot.
void input_open(input_file& in, const std::string& path);

// Exactly n bytes at offset; a shorter file or a read error ends the run.
std::vector<uint8_t> input_read(const input_file& in, uint64_t offset, size_t n);
// The same into out.
void input_read_into(const input_file& in, uint64_t offset, uint8_t* out, size_t n);

// The n samples at offset in an input, as the loop search reads them; a
// failed read, or a caught signal, ends the run. The input must outlive it.
loop_source samples_of(const input_file& in, uint64_t offset, uint64_t n);

// Checks the header of an open image; the layout says what is wrong with
// it, if anything.
image_layout image_read(const input_file& in);
// Opens an image and checks its header.
image_layout image_open(input_file& in, const std::string& path);
// The same, failing with status 1 when the image is damaged.
image_layout image_open_valid(input_file& in, const std::string& path);

// A WAV input that tonepack would take: its samples are bytes
// layout.data_offset onwards.
struct sound_wav {
  input_file file;
  std::unique_ptr<wav_input> wav = std::make_unique<wav_input>();
  wav_layout layout;
  sound_wav() = default;
  sound_wav(const sound_wav&) = delete;
  sound_wav& operator=(const sound_wav&) = delete;
  ~sound_wav();

  // Samples [from, to) of the data, which must lie inside it.
  std::vector<uint8_t> samples(uint64_t from, uint64_t to) const;
};

// Opens and checks a WAV file; a file tonepack would refuse fails with
// status 1, a message naming what the file is and what it needs, and a
// note on converting it.
void sound_wav_open(sound_wav& in, const std::string& path);

// The same for a sound to be cut into a repeat image's parts: a file with
// more samples than any repeat image holds fails too, before a sample is
// read.
void sound_wav_open_repeat(sound_wav& in, const std::string& path);

// What is wrong with a refused WAV file and what it needs instead, as
// "16-bit samples, 2 channels; needs 8-bit, mono". format is the file's
// "fmt " fields, or null when it has none.
std::string sound_wav_problem(wav_status status, const wav_format* format);

// --------------------------------------------------------------- outputs

// The outputs of one run: all of them appear, or none does.
class output_set {
 public:
  // Refuses the run before any input is looked at when an output path is
  // taken or given twice.
  explicit output_set(std::vector<std::string> paths);
  output_set(const output_set&) = delete;
  output_set& operator=(const output_set&) = delete;
  ~output_set();

  const std::string& path(size_t i) const { return paths_[i]; }
  size_t size() const { return paths_.size(); }

  // Creates output i under a temporary name.
  FILE* create(size_t i);

  // Gives every output its name. If one cannot have it, those already
  // published are removed again, so that a run leaves all or none.
  void publish();

 private:
  std::vector<std::string> paths_;
  std::vector<platform_output> outs_;
};

// Samples for a WAV output: `size` bytes of the input from `offset` on, or
// the bytes at `memory` when that is set; written `times` times in a row.
struct byte_range {
  uint64_t offset;
  uint64_t size;
  uint64_t times = 1;
  const uint8_t* memory = nullptr;
};

// Writes output i as a WAV whose samples are the given ranges, one after
// another.
void write_wav(output_set& set, size_t i, const input_file& in,
               const std::vector<byte_range>& ranges);
