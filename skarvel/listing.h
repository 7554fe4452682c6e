// The listing: every function, then every script, each a pseudo-source
// header line and its body between braces, one line per instruction.
//
// By default a body is decoded whole (at most 101 instructions) before its
// first line is written, so a body that runs into the end of the file writes
// none; then it is printed and forgotten. With no limit (--full) each line is
// written as soon as its instruction is decoded, so that a body of any
// length costs the memory of one instruction; a body that runs into the end
// of the file then keeps the lines before the failed read. Names and large pushes are read again from
// the file as they are written, through a second cursor (`text`), so that the
// code cursor's window keeps running forward.
#pragma once


#include "reader/bytecursor.h"
#include "reader/decode.h"
#include "skarvel/model.h"
#include "format/limits.h"
#include "textout/textout.h"

namespace acs {

// Where a listing is written from. A failure is left in `code` or `text`.
struct ListingRun {
  const Program& program;
  Cursor& code;
  Cursor& text;
  TextOut& out;
  Instruction body[MAX_BODY_INSTRUCTIONS];  // the body being printed
  bool full = false;       // no instruction limit: every body is listed whole
  int64_t cut_bodies = 0;   // bodies cut at the limit so far
};

// Where the end-of-body rule stands in a body being decoded: the body ends
// after the first terminator or jump that leaves the input beyond every
// jump target met in it.
struct BodyEnd {
  int64_t furthest_label = -1;  // the furthest jump target so far
};

// Decodes the instruction at the cursor into *inst; true when the
// end-of-body rule ends the body after it (or the cursor has failed).
bool DecodeBodyInstruction(Cursor& cursor, CodeEncoding encoding, BodyEnd& end, Instruction* inst);

// Decodes the body at the cursor into `body`: at most 101 instructions,
// ending by the end-of-body rule. Returns how many; *cut (when given) tells
// whether the limit ended it, the pcode after the 101st having been read.
int DecodeBody(Cursor& cursor, CodeEncoding encoding, Instruction (&body)[MAX_BODY_INSTRUCTIONS],
               bool* cut = nullptr);

// A parameter count outside 0 to 255 is no real one (the 12-byte script
// entries and the Hexen directory hold an int32): the header shows "(void)"
// and a remark with the number, and the body names every variable as a
// local one.
bool IsParameterCount(int32_t param_count);

// Writes the instruction lines of the body at `code_offset` whose first
// `param_count` script variables are its parameters.
void PrintBody(ListingRun& run, int32_t code_offset, int32_t param_count);

void PrintArgumentDeclaration(TextOut& out, int32_t param_count);
// Pieces of the listing that the annotated listing shares: a name copied
// from the file; an instruction's line without its line feed; a function's
// header line without its line feed ("int _func1(int arg)"); "script " and
// the script's number or quoted name (`unnamed_count` numbers the scripts
// numbered -1 that have no name, and goes up for each).
void WriteName(Cursor& text, const TextRef& name, TextOut& out);
// The same, from the bytes read at load time when the name lies in them.
void WriteName(Cursor& text, const NameSpan& span, const TextRef& name, TextOut& out);
void WriteInstructionText(ListingRun& run, const Instruction& instruction, int32_t param_count);
void PrintFunctionHeading(ListingRun& run, size_t i);
void PrintScriptName(ListingRun& run, const Script& script, int32_t* unnamed_count);
void PrintFunctions(ListingRun& run);
void PrintScripts(ListingRun& run);

}  // namespace acs
