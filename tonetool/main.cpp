// tonetool: checks, plays out, unpacks and cuts sound EEPROM images.
#include "tonetool/tonetool.h"

int main(int argc, char** argv) { return tonetool_main(argc, argv); }
