// tonetool loops: ranks the loops a sound offers, for cutting a repeat part.
#pragma once
#include <cstddef>
#include <string>

struct loops_options {
  std::string min_text;  // shortest loop (samples, ms or s); empty: the default
  std::string max_text;  // longest loop; empty: the whole sound
  size_t count = 5;
  bool json = false;
};

// Ranks the loop candidates of a WAV file, or of the repeat part of an
// image (the sound of a one-shot image), and prints the best.
int tone_loops(const std::string& path, const loops_options& options);
