// The checker's access to the script engine's record and label table: the one
// place that knows how the engine keeps them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "session/session.h"

// A fresh script memory of 8192 bytes holding n bytes of data (erased past
// them), with the fatal reporters' output discarded: the checker reads their
// reports back with fatal_last().
void check_engine_load(const uint8_t* data, size_t n);
// The record as the last read left it.
const script_record& check_engine_record();
// Sets the record's state, as the passes do before they read.
void check_engine_set_state(int32_t state);
// The size of the script memory the engine reads, in bytes.
uint32_t check_engine_memory_size();
// Every label undefined, as pass 1 starts.
void check_engine_labels_clear();
