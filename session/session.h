// The companions' one door into the engine. layoutcheck's checker, sweep,
// reports, picture and server and the page's engine include this header (or
// the session's own headers, which include it) and nothing of script/,
// control/ or emulator/: what they take from the engine is the engine's own,
// re-exported here, and what the engine states once (where lines start, what
// erased memory reads as, the seeds and home counts a run takes) they ask
// for here instead of restating it.
//
// Re-exported, as the engine defines them:
// - the statement table, each statement's parameters and their range rules,
//   the kinds of line and where a run goes on from each (script-table.h);
// - the reader's record and its modes, the loading passes and the label
//   table (script-read.h, script.h), what a step draws (script-exec.h);
// - the memory cursor's pure steps: blanks, line ends, a number's 8-bit value
//   (mem.h);
// - the run's entry: load, seed, check, start, step, save, restore and hash
//   (emu-run.h), its output sink (emu-out.h), the trace's events as data
//   (exec-stub.h), the fatal record and its line (fatal-stub.h), the patterns
//   and the random source (fsm.h, random.h), the hardware's ids (hardware.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "control/fsm.h"
#include "control/hardware.h"
#include "control/random.h"
#include "emulator/emu-out.h"
#include "emulator/emu-run.h"
#include "emulator/exec-stub.h"
#include "emulator/fatal-stub.h"
#include "emulator/layout-desc.h"
#include "script/eeprom.h"
#include "script/mem.h"
#include "script/script-error.h"
#include "script/script-exec.h"
#include "script/script-read.h"
#include "script/script-table.h"
#include "script/script.h"

// A whole number's range, both ends included.
struct session_range {
  uint64_t low = 0;
  uint64_t high = 0;
};
// The seeds of one run (layoutrun -r, --explain, --timeline, the page's run).
inline constexpr session_range SESSION_SEEDS{EMU_RUN_SEED_MIN, EMU_RUN_SEED_MAX};
// Home visits that end a run (layoutrun -h, --homes, the page's homes).
inline constexpr session_range SESSION_HOMES{EMU_RUN_HOMES_MIN, EMU_RUN_HOMES_MAX};

// The script memory a script file fills: its bytes, erased past them (and the
// memory's size when the file is longer).
inline uint32_t session_memory_size() { return MEM_SIZE_DEFAULT; }
inline uint8_t session_byte_at(std::string_view image, uint32_t address) {
  return address < image.size() ? static_cast<uint8_t>(image[address]) : EEPROM_ERASED;
}

// Where each line of a script file starts in the script memory: the element
// for line L is its first byte's address, from line 1 (element 0 is unused and
// 0), as the reader's end-of-line steps leave the cursor; the list stops at
// the end of memory or where a step makes no progress (a CR in the last byte).
std::vector<uint32_t> session_line_starts(std::string_view image);
// Where each line of a text of any length starts, by the same end-of-line
// step: element L-1 for line L (element 0 is 0), one for each line end the
// text writes, as in a memory that holds the whole text and goes on past it.
// For a text shorter than the script memory these are the lines above up to
// the text's end; they part only past the memory's end and at a CR in the
// memory's last byte, which ends its line here. For an editor's lines.
std::vector<size_t> session_text_line_starts(std::string_view text);
