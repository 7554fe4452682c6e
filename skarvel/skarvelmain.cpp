// skarvel <input> [output]: a pseudo-source listing of every function and
// script of a compiled ACS object file.
#include "skarvel/run.h"

int main(int argc, char** argv) { return acs::RunSkarvel(argc, argv); }
