// layoutrun: runs the controller's operation logic on a desktop.
#include "emulator/layoutrun.h"

int main(int argc, char** argv) { return layoutrun_main(argc, argv); }
