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


#include "analysis/bodywalk.h"
#include "analysis/module.h"
#include "reader/bytecursor.h"
#include "format/limits.h"
#include "reader/decode.h"
#include "textout/textout.h"

namespace acs {

// Where a listing is written from. A failure is left in `code` or `text`.
struct ListingRun {
  const acs::Module& module;
  Cursor& code;
  Cursor& text;
  TextOut& out;
  Instruction body[MAX_BODY_INSTRUCTIONS];  // the body being printed
  bool full = false;       // no instruction limit: every body is listed whole
  int64_t cut_bodies = 0;   // bodies cut at the limit so far
  acs::CaseTableReach case_reach;  // the end-of-body rule's case tables, each read once
};

// Decodes the body at the cursor into `body`: at most 101 instructions,
// ending where `end` says (analysis/bodywalk.h). Returns how many; *cut
// (when given) tells whether the limit ended it, the pcode after the 101st
// having been read.
int DecodeBody(Cursor& cursor, CodeEncoding encoding, acs::BodyEnd& end,
               Instruction (&body)[MAX_BODY_INSTRUCTIONS], bool* cut = nullptr);

// Writes the instruction lines of the body (its first param_count script
// variables are its parameters).
void PrintBody(ListingRun& run, const acs::BodyRef& body);

void PrintArgumentDeclaration(TextOut& out, int32_t param_count);
// Pieces of the listing that the annotated listing shares: a name from the
// file in its printed form (textout/printablename.h: control bytes and the
// backslash escaped); an instruction's line without its line feed; a function's
// header line without its line feed ("int _func1(int arg)"); "script " and
// the script's number or quoted name (`lost_name` numbers a script
// numbered -1 that has no name: BodyRef); a function's name alone.
void WriteName(Cursor& text, const TextRef& name, TextOut& out);
// The same, from the bytes read at load time when the name lies in them.
void WriteName(Cursor& text, const acs::NameSpan& span, const TextRef& name, TextOut& out);
// The name's exact bytes, in pieces: from the span, or from the file piece
// by piece, whatever its length.
template <class Piece>
void ForEachNamePiece(Cursor& text, const acs::NameSpan& span, const TextRef& name, Piece piece) {
  if (name.offset >= span.offset &&
      name.length <= static_cast<int64_t>(span.bytes.size()) - (name.offset - span.offset)) {
    piece(span.bytes.data() + (name.offset - span.offset), static_cast<size_t>(name.length));
    return;
  }
  Seek(text, name.offset);
  for (int64_t left = name.length; left > 0;) {
    const uint8_t* bytes = nullptr;
    const size_t n = ReadPiece(text, left, &bytes);
    if (n == 0) return;  // the cursor has failed
    piece(bytes, n);
    left -= static_cast<int64_t>(n);
  }
}
void WriteInstructionText(ListingRun& run, const Instruction& instruction, int32_t param_count);
void PrintFunctionHeading(ListingRun& run, size_t i);
void PrintFunctionName(ListingRun& run, size_t i);
void PrintScriptName(ListingRun& run, const acs::Script& script, int32_t lost_name);
// The heading of a body without its line feed: a function's, or a script's
// name, a blank and its parameters.
void PrintBodyHeading(ListingRun& run, const acs::BodyRef& body);
// Every function, then every script.
void PrintListing(ListingRun& run);

}  // namespace acs
