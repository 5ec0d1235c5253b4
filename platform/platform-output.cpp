// Outputs that appear whole or not at all, on every system: the slots that
// the interruption cleanup sees, the temporary file's name, and the order of
// creating, publishing and discarding. The system calls are behind
// platform-output-calls.h.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform-output-calls.h"
#include "platform/platform.h"

// Every output under construction has a slot; the interruption cleanup
// removes the temporary files of the armed ones. A slot's name is written
// only while it is claimed and not armed, and a slot changes between armed
// and not only under the guard, so the cleanup never sees either change.
namespace {

enum slot_state : int { SLOT_FREE, SLOT_CLAIMED, SLOT_ARMED };

struct output_slot {
  std::atomic<int> state{SLOT_FREE};
  char temp[PLATFORM_OUTPUT_DIR_MAX + 64];
};

output_slot platform_slots[PLATFORM_MAX_OUTPUTS];
std::atomic<unsigned> platform_temp_counter{0};

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots");

// A name no user picks by chance: hidden, with the process id and a mixed
// counter and clock; creation is exclusive anyway, so a clash only means
// another try.
void temp_name(char* out, size_t size, const char* dir, size_t dir_length) {
  uint64_t mix = output_call_clock_bits() ^ (uint64_t{platform_temp_counter.fetch_add(1)} << 40);
  mix ^= mix >> 33;
  mix *= 0xff51afd7ed558ccdULL;
  mix ^= mix >> 33;
  std::snprintf(out, size, "%.*s.part-%lu-%012llx", static_cast<int>(dir_length), dir,
                output_call_process_id(), static_cast<unsigned long long>(mix & 0xffffffffffffULL));
}

void slot_release(output_slot& slot) { slot.state.store(SLOT_FREE, std::memory_order_release); }

// Disarms the slot: from now on the cleanup leaves its file alone.
void slot_disarm(output_slot& slot) {
  output_call_guard guard;
  slot.state.store(SLOT_CLAIMED, std::memory_order_release);
}

}  // namespace

void platform_outputs_remove_armed() {
  for (output_slot& slot : platform_slots) {
    if (slot.state.load(std::memory_order_acquire) == SLOT_ARMED) {
      output_call_remove(slot.temp);
    }
  }
}

platform_status platform_output_create(platform_output* out, const char* path) {
  *out = {};
  if (const platform_status found = output_call_lookup(path); found != platform_status::ok) {
    return found;
  }
  // A name that ends in a separator names a directory, which is never
  // created.
  const size_t length = std::strlen(path);
  const size_t dir_length = output_call_dir_length(path, length);
  if (length == 0 || dir_length == length || dir_length > output_call_dir_max()) {
    return platform_status::failed;
  }

  int index = -1;
  for (int i = 0; i < PLATFORM_MAX_OUTPUTS && index < 0; i++) {
    int expected = SLOT_FREE;
    if (platform_slots[i].state.compare_exchange_strong(expected, SLOT_CLAIMED)) {
      index = i;
    }
  }
  if (index < 0) {
    errno = EMFILE;
    return platform_status::failed;
  }
  output_slot& slot = platform_slots[index];

  std::FILE* file = nullptr;
  for (int attempt = 0; attempt < 100 && file == nullptr; attempt++) {
    temp_name(slot.temp, sizeof slot.temp, path, dir_length);
    int cause = 0;
    {
      output_call_guard guard;
      file = output_call_create(slot.temp);
      if (file != nullptr) {
        slot.state.store(SLOT_ARMED, std::memory_order_release);
      }
      cause = errno;
    }
    if (file == nullptr && cause != EEXIST) {
      errno = cause;
      break;
    }
  }
  if (file == nullptr) {
    slot_release(slot);
    return platform_status::failed;
  }
  out->file = file;
  out->path = path;
  out->slot = index;
  return platform_status::ok;
}

platform_status platform_output_publish(platform_output* out) {
  if (out->slot < 0) {
    return platform_status::failed;
  }
  output_slot& slot = platform_slots[out->slot];
  bool written =
      std::fflush(out->file) == 0 && !std::ferror(out->file) && output_call_sync(out->file);
  if (std::fclose(out->file) != 0) {
    written = false;
  }
  out->file = nullptr;

  platform_status result = platform_status::failed;
  bool moved = false;
  int cause = errno;
  {
    output_call_guard guard;
    if (written) {
      result = output_call_publish(slot.temp, out->path, &moved);
      cause = errno;
    }
    slot.state.store(SLOT_CLAIMED, std::memory_order_release);
  }
  if (!moved) {
    output_call_remove(slot.temp);
  }
  errno = cause;  // the failure, not the clean-up, is what counts
  slot_release(slot);
  out->slot = -1;
  return result;
}

void platform_output_discard(platform_output* out) {
  if (out->file != nullptr) {
    std::fclose(out->file);
    out->file = nullptr;
  }
  if (out->slot < 0) {
    return;
  }
  output_slot& slot = platform_slots[out->slot];
  slot_disarm(slot);
  output_call_remove(slot.temp);
  slot_release(slot);
  out->slot = -1;
}
