// The instruction records: each instruction of a body with its meaning
// worked out once, for every view that shows more than the plain listing
// (the annotated listing, JSON, the decompiler, the checker). A view formats
// these records and decides nothing of its own.
//
// A body is walked three times, never held: once to collect its facts (the
// jump and case targets, the string uses, the control transfers), once to
// learn which targets are instructions (its labels), and once to hand each
// record to the view. The facts hold only what the body's control and
// strings need, never the instructions, so a body of any length takes
// memory in proportion to its jumps, labels and string uses; PUSHBYTES
// values and case tables stay in the file and are read when shown.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/bodywalk.h"
#include "analysis/module.h"
#include "analysis/modulestrings.h"
#include "analysis/pcodefacts.h"
#include "format/callnames.h"
#include "reader/bytecursor.h"
#include "reader/decode.h"

namespace acs {

// The cursors a body walk reads through. `code` decodes the body; `text`
// reads names, case tables and pushed values (a failure of either is the
// run's, as for the plain listing). `slots` and `strings` look strings up
// in the string table (their reads never fail: a lookup that does not fit
// in the file finds nothing); they lie far from the code and from each
// other, and each jump away from a cursor's window costs a read.
struct ModuleReader {
  const Module& module;
  Cursor& code;
  Cursor& text;
  Cursor slots;
  Cursor strings;
  CaseTableReach reach;  // the end-of-body rule's case tables, each read once
  // The string parameters of the module's functions: the arguments of a
  // call at a string parameter are string places like a print's.
  ModuleStrings across;
};

// `code` and `text` are the caller's; the two string cursors are opened
// over the same source, and the strings across bodies are found on
// cursors of their own (FindModuleStrings; the map variables and arrays
// that hold strings only with `map_values`, for a view that shows their
// initial values).
ModuleReader OpenModuleReader(const Module& module, Cursor& code, Cursor& text, bool map_values = false);

// The variable an index operand names.
struct VariableRef {
  VariableScope scope = SCOPE_NONE;  // SCOPE_NONE: the instruction names none
  bool array = false;                // an array's number
  int32_t index = 0;                 // as stored (counted from 0)
  // A script variable: the body's parameters come first (index below the
  // body's parameter count), then its locals.
  bool parameter = false;
  // A map variable or map array, by MEXP, MIMP and AIMP (after ReadModuleDetails).
  bool named = false;
  TextRef name;
  bool imported = false;             // MIMP or AIMP
  bool has_array_size = false;       // ARAY or AIMP declares it
  int32_t array_size = 0;
};

// The variable of `scope` (an array when `array`) with number `index`, named
// as far as the module names it: a map variable or map array by AIMP (an
// imported array), else MIMP (an imported variable), else MEXP (an exported
// name); names are read through `text`. The one lookup of every view.
VariableRef ResolveVariable(const Module& module, Cursor& text, VariableScope scope, bool array, int32_t index,
                            int32_t param_count);

// An argument of a call: a constant, or a value the code does not show.
struct CallArgument {
  bool known = false;
  int32_t value = 0;
};
constexpr int MAX_CALL_ARGUMENTS = 16;

// The calls that start, stop or suspend a script: line specials by the
// script's number, CALLFUNC built-ins by its name (a string). The first
// argument is the script; with `has_map` the second is the map (0: the
// current one); `script_args` of the arguments after those reach the
// script's parameters.
struct ScriptStart {
  CallKind kind = CALL_NONE;  // CALL_SPECIAL or CALL_BUILTIN
  int32_t number = 0;         // the special's number or the built-in's index
  const char* name = "";
  bool has_map = true;
  int script_args = 0;
};

// The row of a special or built-in, or nullptr for one that starts no script.
const ScriptStart* FindScriptStart(CallKind kind, int32_t number);

// What an instruction calls.
struct CallRef {
  CallKind kind = CALL_NONE;
  int32_t number = 0;  // the function's index, the special's number or the built-in's index
  // CALL_SPECIAL and CALL_BUILTIN: the name's row, or nullptr for a number
  // that has none.
  const SpecialName* name = nullptr;
  // CALL_FUNCTION: whether `number`, taken as unsigned, is a function of the
  // module; its name is module.functions[number].name (length 0: none).
  bool function_known = false;
  // The arguments a direct form of a special passes in its operands (the
  // operands after the special number); 0 for the stack forms.
  int direct_arguments = 0;
  // CALL_SPECIAL and CALL_BUILTIN: the arguments, first first, as far as
  // they are constants: a direct form's operands, or the values that pushes
  // of constants just before a stack form left (with no label between:
  // another path could bring other values); none for a call of more than
  // MAX_CALL_ARGUMENTS (none takes so many). The script and the map of a
  // script start that the pushes before it do not show are known where
  // the value flow finds one constant of the body reaching them on every
  // path (a variable stored once, a value stored on both sides of an if).
  // Valid during the call.
  std::span<const CallArgument> arguments;
};

// A value of an instruction that is used as an index into the module's
// string table: `value` is the operand's position, or for PUSHBYTES the
// position among the pushed values; `index` is that value.
struct StringOperand {
  int32_t value = 0;
  int32_t index = 0;
  bool found = false;  // the table has string `index`
  TextPieces text;     // its bytes (through the reader's `strings` cursor) when found
};

struct InstructionRecord {
  Instruction instruction;   // as decoded: offset, end, pcode, operands, PUSHBYTES, case table
  PcodeMeaning meaning;
  int label = 0;             // this instruction's label: Lk for k >= 1; 0 when nothing jumps here
  bool reachable = true;     // some path from the body's entry reaches it
  // GOTO, IFGOTO, IFNOTGOTO, CASEGOTO: the target, and its label (0 when no
  // instruction of the body lies there).
  bool has_target = false;
  int64_t target = 0;
  int target_label = 0;
  VariableRef variable;
  CallRef call;
  std::span<const StringOperand> strings;  // ascending by value; valid during the call
};

// One case of a CASEGOTOSORTED table.
struct CaseRecord {
  int32_t value = 0;
  int32_t target = 0;
  int target_label = 0;  // 0 when no instruction of the body lies there
};

// Jump and case targets that are instructions of a body, ascending and each
// once: label Lk is labels[k - 1].
struct BodyLabels {
  int64_t start = 0;  // the first instruction
  int64_t end = 0;    // after the last one
  std::vector<int64_t> labels;
};

// The label number of a target (1 for the first label of the body), 0 when
// no instruction of the body lies there.
int LabelNumber(const BodyLabels& labels, int64_t target);

// Case i (0 to case_count - 1) of the record's table, read through the
// reader's `text` cursor.
CaseRecord ReadCase(ModuleReader& reader, const BodyLabels& labels, const InstructionRecord& record,
                    int32_t i);

// Walks the body and hands each instruction's record to
// each(const InstructionRecord&, const BodyLabels&) in order. False when a
// read failed (Failed(reader.code) or Failed(reader.text) say which): a
// failure while the facts are collected gives no record at all, a later
// one ends the walk after the records before it. Not for imported bodies.
template <typename Each> bool ForEachInstruction(ModuleReader& reader, const BodyRef& body, Each&& each);

// The arrays a body walk fills, for a caller that walks many bodies and
// keeps their room from one to the next.
struct BodyWalkRoom;
template <typename Each>
bool ForEachInstruction(ModuleReader& reader, const BodyRef& body, BodyWalkRoom& room, Each&& each);

// ---------------------------------------------------------------------------
// What ForEachInstruction is made of.

// A string use found in a body: value `value` of the instruction at `offset`.
struct StringUse {
  int64_t offset = 0;
  int32_t value = 0;
};

// A constant argument of a stack form's call (a line special or CALLFUNC),
// found where the pushes before it show it: argument `argument` (0: the
// first) of the call at `offset` is `value`.
struct CallConstant {
  int64_t offset = 0;
  int32_t argument = 0;
  int32_t value = 0;
};

// An instruction that does not simply go on to the next one.
struct Transfer {
  int64_t offset = 0;
  int64_t end = 0;
  ControlKind control = CONTROL_NEXT;
  int64_t target = 0;        // GOTO and the branches
  int64_t case_table = 0;    // CASEGOTOSORTED
  int32_t case_count = 0;
};

// The body cut into blocks at its labels and after each transfer: block i
// runs from starts[i] to the next start (or the body's end). A block is
// reachable when some path from the body's entry leads to it.
struct BodyBlocks {
  std::vector<int64_t> starts;
  std::vector<uint8_t> reachable;  // per block
};

struct BodyFacts {
  BodyLabels labels;
  std::vector<StringUse> strings;  // ascending by offset, then value
  std::vector<Transfer> transfers;  // ascending by offset
  BodyBlocks blocks;
  std::vector<CallConstant> calls;  // ascending by offset, then argument
};

// Where a walk stands in the body's call constants, and the room the
// records' call arguments are written into.
struct CallRoom {
  size_t next = 0;  // the first of the facts' calls not yet met
  std::array<CallArgument, MAX_CALL_ARGUMENTS> arguments{};
};

// The first two walks. False when a read failed.
bool CollectBodyFacts(ModuleReader& reader, const BodyRef& body, BodyFacts* facts);

// The record of `instruction` of the body; `uses` points at the body's
// string uses from this instruction's on (moved past them), `operands`
// receives the instruction's string operands, `calls` its call's arguments.
void ResolveInstruction(ModuleReader& reader, const BodyRef& body, const BodyFacts& facts,
                        const Instruction& instruction, size_t* uses, std::vector<StringOperand>& operands,
                        CallRoom& calls, InstructionRecord* record);

// One walk of the body for the strings across bodies
// (analysis/modulestrings.h). False when a read failed.
bool CollectStringReads(ModuleReader& reader, const BodyRef& body, BodyStringReads* found);

// Walks the module's bodies over cursors of its own on `source` (a body
// that fails to read adds nothing, and no failure reaches a caller's
// cursor): the functions that have parameters; with `map_values` every
// body, when the module gives map variables or arrays initial values
// (MINI, AINI), the only place where it matters which of them hold
// strings.
ModuleStrings FindModuleStrings(const Module& module, const ByteSource& source, bool map_values);

// The values an instruction pushes: PUSHNUMBER, PUSHBYTE, PUSH2BYTES to
// PUSH5BYTES (its operands) and PUSHBYTES (its values). 0 for every other
// instruction.
int64_t PushedValueCount(const Instruction& instruction);


struct BodyWalkRoom {
  BodyFacts facts;
  std::vector<StringOperand> operands;
};

template <typename Each> bool ForEachInstruction(ModuleReader& reader, const BodyRef& body, Each&& each) {
  BodyWalkRoom room;
  return ForEachInstruction(reader, body, room, each);
}

template <typename Each>
bool ForEachInstruction(ModuleReader& reader, const BodyRef& body, BodyWalkRoom& room, Each&& each) {
  BodyFacts& facts = room.facts;
  if (!CollectBodyFacts(reader, body, &facts)) return false;
  BodyWalk walk = StartBodyWalk(reader.code, body, reader.text, &reader.reach);
  Instruction instruction;
  InstructionRecord record;
  std::vector<StringOperand>& operands = room.operands;
  size_t uses = 0;
  CallRoom calls;
  while (NextBodyInstruction(reader.code, reader.module.encoding, walk, &instruction)) {
    ResolveInstruction(reader, body, facts, instruction, &uses, operands, calls, &record);
    each(static_cast<const InstructionRecord&>(record), static_cast<const BodyLabels&>(facts.labels));
    if (Failed(reader.text)) return false;
  }
  return !Failed(reader.code);
}

}  // namespace acs
