#include "analysis/usedglobals.h"

#include <algorithm>

#include "analysis/bodywalk.h"
#include "analysis/pcodefacts.h"

namespace acs {
namespace {

void Unique(std::vector<int32_t>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

void UniqueAll(UsedGlobals& used) {
  Unique(used.world_variables);
  Unique(used.global_variables);
  Unique(used.world_arrays);
  Unique(used.global_arrays);
}

size_t Total(const UsedGlobals& used) {
  return used.world_variables.size() + used.global_variables.size() + used.world_arrays.size() +
         used.global_arrays.size();
}

// By the variable scope of the pcode: its index operand names the variable.
void Note(const Instruction& inst, UsedGlobals& used) {
  if (!inst.known || inst.operand_count == 0) return;
  const PcodeMeaning meaning = MeaningOfPcode(inst.pcode);
  const int32_t n = inst.operands[0];
  if (meaning.scope == SCOPE_WORLD) (meaning.array ? used.world_arrays : used.world_variables).push_back(n);
  if (meaning.scope == SCOPE_GLOBAL) (meaning.array ? used.global_arrays : used.global_variables).push_back(n);
}

}  // namespace

bool FindUsedGlobals(const Module& module, Cursor& code, Cursor& aside, UsedGlobals* used) {
  *used = UsedGlobals{};
  CaseTableReach reach;
  // The lists are made unique whenever they have doubled, so that code
  // that names the same few variables over and over keeps them short.
  size_t kept = 0;
  ForEachBody(module, [&](const BodyRef& body) {
    if (body.imported) return true;
    BodyWalk walk = StartBodyWalk(code, body, aside, &reach);
    Instruction inst;
    while (NextBodyInstruction(code, module.encoding, walk, &inst)) {
      Note(inst, *used);
      if (inst.known && inst.pcode == PCD_GOTOSTACK) ++used->computed_jumps;
      if (Total(*used) >= 2 * kept + 65536) {
        UniqueAll(*used);
        kept = Total(*used);
      }
    }
    return !Failed(code) && !Failed(aside);
  });
  UniqueAll(*used);
  return !Failed(code) && !Failed(aside);
}

}  // namespace acs
