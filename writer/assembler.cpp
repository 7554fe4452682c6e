/*
 * Adds label bookkeeping to the encoder. The jump and case functions first write the instruction
 * with 0 as its target; Refer then patches that operand at once or queues its slot on the label,
 * and Place later patches the queue. A Label is an index into assembler.labels, so it means
 * something only to the assembler that made it. TakeLayout comes last, because it moves the code
 * out.
 */
#include "writer/assembler.h"

#include "format/pcodes.h"

namespace acs {

Assembler NewAssembler(bool compact, OperandReading reading) {
  Assembler assembler;
  assembler.code.compact = compact;
  assembler.reading = reading;
  return assembler;
}

int Here(const Assembler& assembler) { return Here(assembler.code); }

size_t Emit(Assembler& assembler, int pcode, const std::vector<int64_t>& operands) {
  return EmitInstruction(assembler.code, pcode, operands, assembler.reading);
}

Label NewLabel(Assembler& assembler) {
  assembler.labels.emplace_back();
  return {assembler.labels.size() - 1};
}

void Place(Assembler& assembler, Label label) {
  LabelState& state = assembler.labels[label.id];
  state.position = Here(assembler);
  // Uses met before placement share this one offset; later ones take it from state.position in
  // Refer.
  for (const OperandSlot& slot : state.waiting) FillSlot(assembler.code, slot, state.position);
  state.waiting.clear();
  state.waiting.shrink_to_fit();
}

Label LabelHere(Assembler& assembler) {
  const Label label = NewLabel(assembler);
  Place(assembler, label);
  return label;
}

// Numbering starts again at 0 afterwards, so a Label kept from before would name a new, unrelated
// label.
void ForgetLabels(Assembler& assembler) { assembler.labels.clear(); }

void Refer(Assembler& assembler, int pcode, size_t first, int64_t index, Label label) {
  const OperandSlot slot = SlotOf(assembler.code, pcode, first, index, assembler.reading);
  LabelState& state = assembler.labels[label.id];
  // Here is never below the header size, so a negative position can only mean not yet placed.
  if (state.position >= 0) {
    FillSlot(assembler.code, slot, state.position);
  } else {
    state.waiting.push_back(slot);
  }
}

void EmitJump(Assembler& assembler, int pcode, Label target) {
  Refer(assembler, pcode, Emit(assembler, pcode, {0}), 0, target);
}

void EmitCaseJump(Assembler& assembler, int64_t value, Label target) {
  Refer(assembler, PCD_CASEGOTO, Emit(assembler, PCD_CASEGOTO, {value, 0}), 1, target);
}

void EmitCaseTable(Assembler& assembler, const std::vector<std::pair<int64_t, Label>>& cases) {
  std::vector<int64_t> operands = {static_cast<int64_t>(cases.size())};
  for (const auto& [value, target] : cases) {
    operands.push_back(value);
    operands.push_back(0);
  }
  const size_t first = Emit(assembler, PCD_CASEGOTOSORTED, operands);
  for (size_t i = 0; i < cases.size(); i++) {
    // Targets are the even operands: two cases give {2, v0, 0, v1, 0}, with targets at 2 and 4.
    Refer(assembler, PCD_CASEGOTOSORTED, first, 2 + 2 * static_cast<int64_t>(i), cases[i].second);
  }
}

ObjectLayout TakeLayout(Assembler& assembler, ObjectForm form, std::vector<ChunkLayout> chunks) {
  ObjectLayout layout;
  layout.form = form;
  layout.compact = assembler.code.compact;
  layout.code = std::move(assembler.code.bytes);
  layout.chunks = std::move(chunks);
  return layout;
}

}  // namespace acs
