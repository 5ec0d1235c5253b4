// tonetool: looks into sound images, plays them out, takes them apart, finds
// loops in sounds and cuts looping sounds into the three parts of a repeat
// image.
#pragma once

// The whole program: parses the command line, runs one subcommand and
// returns the exit status: 0 success, 1 a bad input or a failed check,
// 2 a bad command line. Every error is printed here, on standard error.
int tonetool_main(int argc, char** argv);
