// WAV inputs: header checks, chunk walk, sampler loop and sample copying.
#include "soundimage/wav-read.h"

#include <cstring>

#include "soundimage/misc.h"

static constexpr uint32_t WAV_RATE = 8000;
static constexpr size_t WAV_HEADER = 36;
static constexpr size_t WAV_CHUNK_HEADER = 8;

// A "smpl" chunk body: 36 bytes of fixed fields (the loop count at 28),
// then 24 bytes per loop (start at 8 and end at 12 of each).
static constexpr uint64_t SMPL_FIXED = 36;
static constexpr uint64_t SMPL_LOOP = 24;

// A RIFF chunk body of odd size is followed by one pad byte.
static uint64_t wav_padded(uint32_t size) { return uint64_t{size} + (size & 1u); }

static inline bool wav_is_data(const uint8_t* tag) {
  return tag[0] == 'd' && tag[1] == 'a' && tag[2] == 't' && tag[3] == 'a';
}

// A chunk header of eight zero bytes: an empty chunk that is not "data".
static inline bool wav_is_empty_chunk(const uint8_t* header) {
  uint64_t word;
  std::memcpy(&word, header, sizeof word);
  return word == 0;
}

// Fills the buffer from position. Returns the bytes now in view there, or
// nullptr when fewer than n exist (the end of the file, a read error) or a
// signal was caught; *why then says which verdict that is.
static const uint8_t* wav_refill(wav_input* in, uint64_t position, size_t n, wav_status* why) {
  *why = wav_status::unsupported;
  if (in->in_memory) {
    return nullptr;  // everything there is is already in view
  }
  if (platform_signal_caught() != 0) {
    *why = wav_status::interrupted;
    return nullptr;
  }
  const int64_t got = platform_read_at(in->file, position, in->buffer, sizeof in->buffer);
  in->bytes = in->buffer;
  in->bytes_at = position;
  in->bytes_length = got < 0 ? 0 : static_cast<size_t>(got);
  return in->bytes_length >= n ? in->buffer : nullptr;
}

// The n bytes at position (n at most the buffer's size), from the buffer
// when they are in view.
static inline const uint8_t* wav_view(wav_input* in, uint64_t position, size_t n, wav_status* why) {
  if (position >= in->bytes_at) {
    const uint64_t skip = position - in->bytes_at;
    if (skip <= in->bytes_length && in->bytes_length - skip >= n) {
      return in->bytes + skip;
    }
  }
  return wav_refill(in, position, n, why);
}

int64_t wav_read_at(wav_input* in, uint64_t position, uint8_t* buffer, size_t n) {
  if (position >= in->bytes_at) {
    const uint64_t skip = position - in->bytes_at;
    if (skip <= in->bytes_length && (in->bytes_length - skip >= n || in->in_memory)) {
      const size_t have = static_cast<size_t>(in->bytes_length - skip);
      const size_t take = have < n ? have : n;
      if (take > 0) {
        std::memcpy(buffer, in->bytes + skip, take);
      }
      return static_cast<int64_t>(take);
    }
  }
  if (in->in_memory) {
    return 0;  // before the start cannot happen (bytes_at is 0): past the end
  }
  // A read elsewhere goes straight to the file and leaves the view alone.
  return platform_read_at(in->file, position, buffer, n);
}

wav_status wav_open(wav_input* in, const char* path) {
  in->file = -1;
  in->bytes = nullptr;
  in->bytes_at = 0;
  in->bytes_length = 0;
  in->size = 0;
  in->in_memory = false;
  if (path == nullptr || !platform_open_regular(path, &in->file, &in->size)) {
    return wav_status::not_found;
  }
  return wav_status::ok;
}

void wav_open_memory(wav_input* in, const uint8_t* bytes, size_t n) {
  in->file = -1;
  in->bytes = bytes;
  in->bytes_at = 0;
  in->bytes_length = bytes == nullptr ? 0 : n;
  in->size = in->bytes_length;
  in->in_memory = true;
}

void wav_close(wav_input* in) {
  platform_close(in->file);
  in->file = -1;
  in->bytes = nullptr;
  in->bytes_length = 0;
}

wav_status wav_check(wav_input* in, wav_layout* layout) {
  *layout = {};
  wav_status why = wav_status::unsupported;
  const uint8_t* view = wav_view(in, 0, WAV_HEADER, &why);
  if (view == nullptr) {
    return why == wav_status::interrupted ? why : wav_status::not_wave;
  }
  uint8_t header[WAV_HEADER];
  std::memcpy(header, view, sizeof header);
  if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVEfmt ", 8) != 0) {
    return wav_status::not_wave;
  }
  if (get_16bit(header, 20) != 1) {
    return wav_status::not_pcm;
  }
  if (get_16bit(header, 22) != 1) {
    return wav_status::not_monoral;
  }
  if (get_32bit(header, 24) != WAV_RATE) {
    return wav_status::sampling_rate;
  }
  if (get_32bit(header, 28) != WAV_RATE) {
    return wav_status::data_speed;
  }
  if (get_16bit(header, 34) != 8) {
    return wav_status::bit_sample;
  }

  // Chunks follow "fmt " back to back. Positions are 64-bit so that a
  // declared size near 4 GiB moves past the end of the file instead of
  // wrapping round to an earlier chunk; every step moves forward by at
  // least 8 bytes, so the walk ends at the end of the file.
  const uint64_t fmt_end = 20 + wav_padded(get_32bit(header, 16));
  uint64_t position = fmt_end;
  uint32_t size = 0;
  for (;;) {
    const uint8_t* chunk = wav_view(in, position, WAV_CHUNK_HEADER, &why);
    if (chunk == nullptr) {
      return why;
    }
    // Step through every chunk header now in view without leaving the loop.
    const uint64_t view_at = in->bytes_at;
    const uint64_t last = in->bytes_length - WAV_CHUNK_HEADER;  // last offset with a whole header
    uint64_t offset = position - view_at;
    bool found = false;
    for (;;) {
      const uint8_t* header_bytes = in->bytes + offset;
      size = get_32bit(header_bytes + 4, 0);
      if (wav_is_data(header_bytes)) {
        found = true;
        break;
      }
      offset += WAV_CHUNK_HEADER + wav_padded(size);
      // A run of empty chunks, as zero bytes give, one every 8 bytes: these
      // steps do not depend on each other, so they go at the speed of memory.
      while (offset <= last && wav_is_empty_chunk(in->bytes + offset)) {
        offset += WAV_CHUNK_HEADER;
      }
      if (offset > last) {
        break;
      }
    }
    position = view_at + offset;
    if (found) {
      break;
    }
  }

  const uint64_t start = position + WAV_CHUNK_HEADER;
  // An image header announces the declared size, so every declared byte
  // must exist: probe the last one.
  uint8_t last;
  if (size > 0 && wav_read_at(in, start + size - 1, &last, 1) != 1) {
    return wav_status::unsupported;
  }
  layout->fmt_end = fmt_end;
  layout->data_offset = start;
  layout->data_size = size;
  return wav_status::ok;
}

wav_loop_status wav_find_loop(wav_input* in, const wav_layout& layout, wav_loop* loop) {
  *loop = {};
  wav_status why = wav_status::unsupported;
  uint64_t position = layout.fmt_end;
  for (;;) {
    const uint8_t* chunk = wav_view(in, position, WAV_CHUNK_HEADER, &why);
    if (chunk == nullptr) {
      return why == wav_status::interrupted ? wav_loop_status::interrupted
                                            : wav_loop_status::absent;
    }
    const uint32_t size = get_32bit(chunk + 4, 0);
    if (std::memcmp(chunk, "smpl", 4) == 0) {
      const uint64_t body = position + WAV_CHUNK_HEADER;
      if (size < SMPL_FIXED || body + size > in->size) {
        return wav_loop_status::malformed;
      }
      uint8_t fields[SMPL_FIXED + SMPL_LOOP];
      const size_t want = size >= sizeof fields ? sizeof fields : SMPL_FIXED;
      if (wav_read_at(in, body, fields, want) != static_cast<int64_t>(want)) {
        return wav_loop_status::malformed;
      }
      const uint32_t loops = get_32bit(fields + 28, 0);
      if (SMPL_FIXED + SMPL_LOOP * loops > size) {
        return wav_loop_status::malformed;
      }
      loop->loops = loops;
      if (loops > 0) {
        loop->start = get_32bit(fields + SMPL_FIXED + 8, 0);
        loop->end = get_32bit(fields + SMPL_FIXED + 12, 0);
      }
      return wav_loop_status::found;
    }
    position += WAV_CHUNK_HEADER + wav_padded(size);
  }
}

wav_status wav_copy_samples(wav_input* in, const wav_layout& layout, uint32_t first, uint32_t count,
                            FILE* out) {
  if (uint64_t{first} + count > layout.data_size) {
    return wav_status::unsupported;
  }
  uint64_t position = layout.data_offset + first;
  uint64_t left = count;
  while (left > 0) {
    const size_t block = left < WAV_BUFFER_SIZE ? static_cast<size_t>(left) : WAV_BUFFER_SIZE;
    wav_status why = wav_status::unsupported;
    // The body was found complete by the check; a short read here means
    // the file shrank since.
    const uint8_t* bytes = wav_view(in, position, block, &why);
    if (bytes == nullptr) {
      return why;
    }
    if (std::fwrite(bytes, 1, block, out) != block) {
      return wav_status::cannot_write;
    }
    position += block;
    left -= block;
  }
  return wav_status::ok;
}

// Indexed by wav_status, in its order.
static constexpr wav_verdict_text WAV_VERDICTS[] = {
    {nullptr, "usable", "8-bit mono PCM at 8000 samples per second"},  // ok
    {"ERROR - FILE NOT FOUND", "cannot be opened", "a regular file"},
    {"ERROR - NOT A WAVE FILE", "not a WAV file (RIFF WAVE with the fmt chunk first)",
     "8-bit mono PCM at 8000 samples per second"},
    {"ERROR - NOT A PCM WAVE FILE", "not PCM", "PCM"},
    {"ERROR - NOT MONORAL", "not mono", "mono"},
    {"ERROR - SAMPLING RATE != 8000Hz", "not 8000 samples per second", "8000 samples per second"},
    {"ERROR - DATA SPEED != 8000Byte/Sec", "not 8000 bytes per second", "8000 bytes per second"},
    {"ERROR - BIT/SAMPLE != 8BIT", "not 8 bits per sample", "8-bit"},
    {"ERROR - UNSUPPORTED FORMAT", "no complete data chunk (unsupported chunk layout)",
     "8-bit mono PCM at 8000 samples per second"},
    {"ERROR - CANNOT WRITE TO FILE", "cannot be written", "a file that can be written"},
    {nullptr, "interrupted", ""},
};
static_assert(sizeof WAV_VERDICTS / sizeof WAV_VERDICTS[0] ==
              static_cast<size_t>(wav_status::interrupted) + 1);

const wav_verdict_text& wav_verdict(wav_status status) {
  return WAV_VERDICTS[static_cast<size_t>(status)];
}

void wav_report(FILE* stream, wav_status status, const char* path) {
  const char* report = wav_verdict(status).report;
  if (report != nullptr) {
    std::fprintf(stream, "%s: %s\n", report, path);
  }
}

bool wav_read_format(wav_input* in, wav_format* format) {
  *format = {};
  // The standard fields, then an extensible header's size, valid bits,
  // channel mask and the start of its sub-format.
  uint8_t header[WAV_HEADER + 12];
  const int64_t got = wav_read_at(in, 0, header, sizeof header);
  if (got < static_cast<int64_t>(WAV_HEADER) || std::memcmp(header, "RIFF", 4) != 0 ||
      std::memcmp(header + 8, "WAVEfmt ", 8) != 0) {
    return false;
  }
  format->format_tag = get_16bit(header, 20);
  format->channels = get_16bit(header, 22);
  format->rate = get_32bit(header, 24);
  format->byte_rate = get_32bit(header, 28);
  format->bits = get_16bit(header, 34);
  if (format->format_tag == WAV_FORMAT_EXTENSIBLE && got == static_cast<int64_t>(sizeof header) &&
      get_32bit(header, 16) >= 40) {
    format->sub_format = get_16bit(header, 44);
  }
  return true;
}
