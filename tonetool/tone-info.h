// tonetool info: checks sound images and measures their parts and seams.
#pragma once
#include <string>
#include <vector>

// Reports on each image in turn, as text or as JSON (one object for one
// image, an array of them for several). Returns 1 when any image is damaged
// or cannot be read, else 0.
int tone_info(const std::vector<std::string>& paths, bool json);
