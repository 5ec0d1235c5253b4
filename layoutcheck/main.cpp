// layoutcheck: checks layout scripts before they run.
#include "layoutcheck/layoutcheck.h"

int main(int argc, char** argv) { return layoutcheck_main(argc, argv); }
