// skarvel's load: the module model (analysis/module.h), with the format line
// and the chunk list on standard output as the loader meets them.
#pragma once

#include "analysis/module.h"
#include "reader/bytecursor.h"
#include "textout/textout.h"

namespace acs {

// Loads the file at the cursor (position 0). A failure is the cursor's error
// when this returns; what was written to `standard` until then stays.
acs::Module LoadListedModule(Cursor& cursor, TextOut& standard);

}  // namespace acs
