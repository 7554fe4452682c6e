// The statement tree of a body in the JSON document (--source --json): the
// member "source" of each function and script, described in the manual page.
// The tree is flat: statements and expressions are two arrays, and a node
// names its children by their positions there, so that a body of any depth
// keeps the document's nesting to a few levels.
#pragma once

#include "decompile/tree.h"
#include "textout/jsonwriter.h"

namespace acs {

void WriteSourceTree(JsonWriter& json, const BodyTree& tree);

}  // namespace acs
