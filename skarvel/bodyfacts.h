// What the code of one body means beyond its numbers, for the annotated
// listing and the JSON output: where its jumps and case tables lead (labels),
// which pushed values are string indexes, and the names of line specials and
// built-in functions. Plain functions over the decoded instruction records;
// neither printer decodes anything the other does not.
//
// A body is walked twice: once to collect its facts (CollectBodyFacts), once
// to print it with them. The facts hold only what the body uses (its jump
// targets and its string pushes), never the instructions themselves, so a
// body of any length takes memory in proportion to its jumps.
#pragma once

#include <cstdint>
#include <vector>

#include "reader/bytecursor.h"
#include "format/container.h"
#include "reader/decode.h"
#include "skarvel/listing.h"
#include "format/callnames.h"

namespace acs {

// A body walked by the listing's end-of-body rule (DecodeBodyInstruction),
// whole: no limit on the number of instructions (the annotated listing and
// JSON show every body as --full does).
struct BodyWalk {
  BodyEnd end;
  bool ended = false;
};

// Decodes the next instruction of the body at the cursor into *instruction.
// False when the body has ended or the cursor has failed (check Failed: a
// failure means the body runs into the end of the file).
bool NextBodyInstruction(Cursor& cursor, CodeEncoding encoding, BodyWalk& walk,
                         Instruction* instruction);

// The jump target of GOTO, IFGOTO, IFNOTGOTO and CASEGOTO.
bool JumpTarget(const Instruction& instruction, int64_t* target);

// A value of an instruction that is used as an index into the module's
// string table: the instruction at `offset`, its value `value` (the operand
// position, or for PUSHBYTES the position among the pushed values).
struct StringUse {
  int64_t offset = 0;
  int32_t value = 0;
};

struct BodyFacts {
  int64_t start = 0;  // the first instruction
  int64_t end = 0;    // after the last one
  // Targets of jumps and case tables that are instructions of the body,
  // ascending and each once: label Lk is labels[k - 1].
  std::vector<int64_t> labels;
  std::vector<StringUse> strings;  // ascending by offset, then value
};

// Walks the body at `code_offset` with `code` and collects its facts; case
// tables and pushed values are read through `lookup`. False when a read
// failed (Failed(code) or Failed(lookup) say which); the facts are then
// incomplete.
bool CollectBodyFacts(Cursor& code, Cursor& lookup, CodeEncoding encoding, int64_t code_offset,
                      BodyFacts* facts);

// The label number of a target (1 for the first label of the body), 0 when
// no instruction of the body lies there.
int LabelNumber(const BodyFacts& facts, int64_t target);

// Whether value `value` of the instruction at `offset` is a string index.
bool UsedAsString(const BodyFacts& facts, int64_t offset, int32_t value);
// The first string use at or after `offset` (facts.strings.size() if none):
// printers walk the uses alongside the instructions.
size_t FirstStringUseFrom(const BodyFacts& facts, int64_t offset);

// The special number an instruction calls and whether it has one: LSPEC1 to
// LSPEC5, LSPEC5RESULT, their DIRECT and DIRECTB forms.
bool LineSpecialOf(const Instruction& instruction, int32_t* number);
// The arguments a direct form passes in its operands (none for the stack
// forms): the operands after the special number.
int DirectArgumentCount(const Instruction& instruction);

// Pcodes whose index operand is a map variable (the nine operations on
// script, map and world variables, and the five bit operations on each
// scope), and those whose index is a map array: both printers name them
// from MEXP/MIMP.
bool IsMapVariablePcode(int32_t pcode);
bool IsMapArrayPcode(int32_t pcode);

// CALLFUNC's function index.
bool BuiltinFunctionOf(const Instruction& instruction, int32_t* index);

// The values an instruction pushes: PUSHNUMBER, PUSHBYTE, PUSH2BYTES to
// PUSH5BYTES (its operands) and PUSHBYTES (its values). 0 for every other
// instruction.
int64_t PushedValueCount(const Instruction& instruction);

}  // namespace acs
