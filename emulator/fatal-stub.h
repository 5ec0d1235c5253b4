// Fatal-error reporters: the controller's error stop, as one line on standard output.
#pragma once
#include <cstdint>

#include "script/fatal.h"

// Ends a run early: thrown by every reporter once its line is printed, by the
// usage text and by an image file that cannot be opened. The driver catches
// it and ends the process, so tests and fuzzers can drive the engine in-process.
struct emu_stop {};
