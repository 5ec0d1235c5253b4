// tonepack: builds a sound EEPROM image from one or three WAV files.
#include "soundimage/tonepack.h"

int main(int argc, char** argv) { return tonepack_main(argc, argv); }
