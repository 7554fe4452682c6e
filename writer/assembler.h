// A small assembler on the encoder, for every program that writes code
// (the examples, the fuzz seeds, the benchmark files, the tests' showcase):
// instructions by pcode and operands in either encoding, and labels, so
// that a jump or a case can name code that comes later. A use of a label
// not yet placed writes 0 and is filled in when the label is placed; a use
// after it writes the label's file offset at once.
//
// Like the rest of the writer it writes what it is told: a label that is
// never placed leaves its uses at 0, and a number stands wherever a label
// would (a target outside the body, or inside an instruction).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "writer/encoder.h"
#include "writer/objwriter.h"

namespace acs {

// A label's number in its assembler.
struct Label {
  size_t id;
};

struct LabelState {
  int64_t position = -1;            // file offset; -1 until the label is placed
  std::vector<OperandSlot> waiting;  // the uses written before that
};

struct Assembler {
  CodeWriter code;  // code.compact picks the encoding
  OperandReading reading = READING_SKARVEL;
  std::vector<LabelState> labels;
};

Assembler NewAssembler(bool compact, OperandReading reading);

int Here(const Assembler& assembler);  // file offset of the next byte

// The pcode and its operands, as wide as the encoding and the reading make
// them (EmitInstruction). Returns where operand 0 begins in the code's bytes.
size_t Emit(Assembler& assembler, int pcode, const std::vector<int64_t>& operands = {});

Label NewLabel(Assembler& assembler);
// Places `label` at the next byte and fills every use written so far.
void Place(Assembler& assembler, Label label);
// A new label placed at the next byte (the top of a loop).
Label LabelHere(Assembler& assembler);

// Drops every label, once all are placed and no code still to come names
// them: a writer of many bodies keeps its table of labels to one body's.
void ForgetLabels(Assembler& assembler);

// Operand `index` of the instruction of `pcode` whose operand 0 begins at
// `first` takes the label's file offset.
void Refer(Assembler& assembler, int pcode, size_t first, int64_t index, Label label);

// A jump whose one operand is its target (GOTO, IFGOTO, IFNOTGOTO, ...).
void EmitJump(Assembler& assembler, int pcode, Label target);
// CASEGOTO: the value, then the target.
void EmitCaseJump(Assembler& assembler, int64_t value, Label target);
// CASEGOTOSORTED: after its alignment the count, then each (value, target)
// pair in the order given.
void EmitCaseTable(Assembler& assembler, const std::vector<std::pair<int64_t, Label>>& cases);

// The object file's layout with the assembled code, which is moved out of
// the assembler (a benchmark module's code is large).
ObjectLayout TakeLayout(Assembler& assembler, ObjectForm form, std::vector<ChunkLayout> chunks);

}  // namespace acs
