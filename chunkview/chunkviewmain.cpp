// chunkview [options] <object-file>: lists or dumps the chunks of a
// compiled ACS object file.
#include "chunkview/entry.h"

int main(int argc, char** argv) { return acs::RunChunkview(argc, argv); }
