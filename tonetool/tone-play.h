// tonetool unpack and play: an image's parts, or what the player plays, as
// WAV files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes each part of the image as a WAV file: one output for a one-shot
// image, three (start, repeat, end) for a repeat image.
int tone_unpack(const std::string& path, const std::vector<std::string>& outputs);

// Writes the start part, the repeat part `loops` times and the end part
// (a one-shot image's sound once) as one WAV file.
int tone_play(const std::string& path, const std::string& output, uint32_t loops);
