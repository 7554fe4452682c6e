// The loader: the format line and the chunk list on standard output as the
// walk meets the chunks, then the scripts, the functions and their names.
#pragma once

#include "bytecursor.h"
#include "model.h"
#include "textout.h"

// Loads the file at the cursor (position 0). A failure is the cursor's error
// when this returns; what was written to `standard` until then stays.
Program LoadProgram(Cursor& cursor, TextOut& standard);
