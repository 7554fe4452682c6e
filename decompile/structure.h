// The structurer and the dispatcher: the blocks of a body, executed
// symbolically (decompile/builder.h), into its statement tree.
#pragma once

#include <string>
#include <vector>

#include "decompile/builder.h"

namespace acs {

struct StructureInput {
  const BodyContext& body;
  const Cfg& cfg;
  std::vector<BlockCode>& blocks;
  Builder& b;
};

// Nested statements for the whole body: the root Block's statement list.
// False (and `why`) when some flow is not expressible without goto.
bool StructureBody(StructureInput& in, std::vector<NodeId>* statements, std::string* why);

// The body as a dispatcher loop over a state variable, one case per block
// (the blocks executed with every stack value in its slot temporary).
std::vector<NodeId> DispatchBody(StructureInput& in, const std::string& why);

// Unreachable blocks and blocks the structure left out, as nodes of their
// own (appended to `statements`).
void PlaceLeftovers(StructureInput& in, const std::vector<uint8_t>& placed, std::vector<NodeId>* statements);

}  // namespace acs
