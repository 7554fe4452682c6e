// skarvel <input> [output]: a pseudo-source listing of every function and
// script of a compiled ACS object file.
#include "run.h"

int main(int argc, char** argv) { return RunSkarvel(argc, argv); }
