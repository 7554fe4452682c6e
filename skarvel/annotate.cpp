/*
 * Writes a module's annotated listing: a summary, then a heading and body for each function and
 * script. PrintAnnotatedListing drives the walk; for each instruction PrintAnnotatedBody writes
 * the label, the instruction's text and its comments on one line, then the lines of a case table.
 * The comment writers share one Comment per instruction, which decides the separator before each
 * part. Output goes to the listing's TextOut, while read failures are looked up in the state of
 * its code and text inputs between steps.
 */
#include "skarvel/annotate.h"

#include <cstring>

#include "analysis/instructions.h"
#include "format/callnames.h"
#include "format/chunks.h"
#include "format/pcodes.h"
#include "textout/printablename.h"

namespace acs {

namespace {

using acs::InstructionRecord;

// Room for a comment's fixed text: a prefix, a few numbers, a special's name.
constexpr size_t COMMENT_ROOM =
    LineRoom(LiteralSize(" ; ") + SPECIAL_NAME_TEXT + 2 + 6 * (INT32_TEXT + 2) + 64);

// Comments after an instruction: the first opens with " ; ", the next ones
// are set off with "; ".
struct Comment {
  // True once the line has a comment, whoever wrote it. It must start afresh for each instruction,
  // or a line's first comment would lack its opening " ; ".
  bool open = false;
};

// Call this just before writing a part, and only when the part will have text; otherwise a bare
// separator is left on the line.
void BeginComment(TextOut& out, Comment& comment) {
  if (comment.open) {
    WriteLiteral(out, "; ");
  } else {
    WriteLiteral(out, " ; ");
    comment.open = true;
  }
}

// "-> L3", or where no instruction of the body is there, say so.
void WriteTarget(TextOut& out, int label) {
  // Real labels are numbered from 1, so zero or less means that the target has none.
  if (label > 0) {
    WriteLine(out, "-> L", label);
  } else {
    WriteLine(out, "-> no instruction of this body");
  }
}

// All strings of an instruction share one comment, opened at the first of them, so a record
// without strings adds nothing. Several values give `; 3 = "foo", 7 = no string 7`, a single one
// just `; "foo"`.
void WriteStrings(TextOut& out, const InstructionRecord& record, Comment& comment) {
  const Instruction& inst = record.instruction;
  // An instruction of one value needs no word on which value is meant.
  const bool single = inst.shape == SHAPE_PUSHBYTES ? inst.value_count == 1 : inst.operand_count == 1;
  bool first = true;
  for (const acs::StringOperand& operand : record.strings) {
    if (first) {
      BeginComment(out, comment);
      first = false;
    } else {
      WriteLiteral(out, ", ");
    }
    if (!single) {
      WriteLine(out, operand.index, " = ");
    }
    if (operand.found) {
      WriteQuotedText(out, operand.text);
    } else {
      WriteLine(out, "no string ", operand.index);
    }
  }
}

// Names the special or built-in that is called. Arguments held in the instruction itself follow in
// parentheses: operands 80, 5, 0 with two direct arguments give `(5, 0)` after the name, as
// operand 0 is passed over. Without direct arguments there are no parentheses.
void WriteCall(TextOut& out, const InstructionRecord& record, Comment& comment) {
  const acs::CallRef& call = record.call;
  if ((call.kind != acs::CALL_SPECIAL && call.kind != acs::CALL_BUILTIN) || call.name == nullptr) return;
  BeginComment(out, comment);
  // Everything up to Commit is written through a raw pointer, so it must fit COMMENT_ROOM. A
  // longer name or more arguments than that constant counts in would need it raised.
  char* p = Reserve(out, COMMENT_ROOM);
  p = FormatText(p, call.name->name, std::strlen(call.name->name));
  if (call.direct_arguments > 0) {
    *p++ = '(';
    for (int i = 0; i < call.direct_arguments; ++i) {
      if (i > 0) p = FormatLiteral(p, ", ");
      p = FormatInt(p, record.instruction.operands[1 + i]);
    }
    *p++ = ')';
  }
  Commit(out, p);
}

// A map variable's or map array's name, array size and origin.
void WriteVariable(ListingRun& listing, const InstructionRecord& record, Comment& comment) {
  const acs::VariableRef& variable = record.variable;
  // Leave before BeginComment when there is neither a name nor a size to show. A name with a size
  // of 10 gives `name[10]`, a size alone `[10]`.
  if (variable.scope != acs::SCOPE_MAP || (!variable.named && !variable.has_array_size)) return;
  TextOut& out = listing.out;
  BeginComment(out, comment);
  if (variable.named) WriteName(listing.text, variable.name, out);
  if (variable.has_array_size) {
    WriteLine(out, '[', variable.array_size, ']');
  }
  if (variable.imported) WriteLiteral(out, " (imported)");
}

// The order of the calls here is the order of the parts on the line: target, case table, call,
// variable, strings. Each part opens its own comment, so one can be added or left out without
// touching the others.
void WriteComments(ListingRun& listing, const InstructionRecord& record, Comment& comment) {
  TextOut& out = listing.out;
  const Instruction& inst = record.instruction;
  if (!inst.known) return;
  if (record.has_target) {
    BeginComment(out, comment);
    WriteTarget(out, record.target_label);
  }
  if (inst.shape == SHAPE_CASETABLE) {
    BeginComment(out, comment);
    if (inst.case_count == 1) {
      WriteLine(out, inst.case_count, " case, table at ", inst.case_table);
    } else {
      WriteLine(out, inst.case_count, " cases, table at ", inst.case_table);
    }
  }
  WriteCall(out, record, comment);
  WriteVariable(listing, record, comment);
  WriteStrings(out, record, comment);
}

// One line per case of a case table, after its instruction.
void WriteCases(acs::ModuleReader& reader, TextOut& out, const acs::BodyLabels& labels,
                const InstructionRecord& record) {
  // The failure check comes before each read, so a long table stops soon after the text input
  // fails. A count of zero writes no lines.
  for (int32_t i = 0; i < record.instruction.case_count && !Failed(reader.text); ++i) {
    const acs::CaseRecord entry = acs::ReadCase(reader, labels, record, i);
    WriteLine(out, "\t\t;   case ", entry.value, ' ');
    WriteTarget(out, entry.target_label);
    WriteLiteral(out, "\n");
  }
}

void PrintAnnotatedBody(ListingRun& listing, acs::ModuleReader& reader, const acs::BodyRef& body) {
  TextOut& out = listing.out;
  acs::ForEachInstruction(reader, body, [&](const InstructionRecord& record, const acs::BodyLabels& labels) {
    if (record.label > 0) {
      WriteLine(out, 'L', record.label, ":\n");
    }
    WriteInstructionText(listing, record.instruction, body.param_count);
    // An unknown pcode's line ends in a comment of its own.
    Comment comment{!record.instruction.known};
    WriteComments(listing, record, comment);
    // An unknown pcode can be unreachable too; its comment already counts as open, so the word is
    // then set off with "; ".
    if (!record.reachable) {
      BeginComment(out, comment);
      WriteLiteral(out, "unreachable");
    }
    WriteLiteral(out, "\n");
    // The case lines are lines of their own, so they must wait until the newline above has ended
    // the instruction's line.
    if (record.instruction.shape == SHAPE_CASETABLE) WriteCases(reader, out, labels, record);
  });
}

// Zero takes the plural, as in "0 scripts".
const char* Plural(int64_t n, const char* one, const char* many) { return n == 1 ? one : many; }

// Writes the heading comment, for example `// 3 scripts, 5 functions (2 imported), 1 string
// (STRL)`. The imported functions are part of the total before them, and the parentheses are
// dropped when there are none.
void PrintSummary(ListingRun& listing) {
  TextOut& out = listing.out;
  const acs::Module& module = listing.module;
  WriteLiteral(out, "// ACS Format: ");
  WriteText(out, acs::FormatName(module));
  WriteLiteral(out, "\n// ");
  const int64_t scripts = static_cast<int64_t>(module.scripts.size());
  const int64_t functions = static_cast<int64_t>(module.functions.size());
  int64_t imported = 0;
  for (const acs::Function& f : module.functions) imported += f.imported ? 1 : 0;
  WriteInt(out, scripts);
  WriteText(out, Plural(scripts, " script, ", " scripts, "));
  WriteInt(out, functions);
  WriteText(out, Plural(functions, " function", " functions"));
  if (imported > 0) {
    WriteLiteral(out, " (");
    WriteInt(out, imported);
    WriteLiteral(out, " imported)");
  }
  WriteLiteral(out, ", ");
  const acs::StringTable& strings = module.strings;
  WriteInt(out, strings.count);
  WriteText(out, Plural(strings.count, " string", " strings"));
  // The Hexen table is tested first, so it is never described by a chunk name. With neither kind
  // of table only the count is shown.
  if (strings.hexen) {
    WriteLiteral(out, " (the Hexen directory's table)");
  } else if (strings.present) {
    WriteText(out, strings.scrambled ? " (STRE, scrambled)" : " (STRL)");
  }
  WriteLiteral(out, "\n// libraries loaded: ");
  // Holds the place in the library list between calls of NextLibrary, so it starts at 0 and is not
  // changed here.
  int64_t at = 0;
  TextRef name;
  bool any = false;
  while (acs::NextLibrary(module, listing.text, &at, &name)) {
    if (any) WriteLiteral(out, ", ");
    any = true;
    WriteQuotedName(out, acs::TextPieces{&listing.text, name.offset, false, 0});
  }
  if (!any) WriteLiteral(out, "none");
  WriteLiteral(out, "\n\n");
}

// Type 0 writes no word. A type outside the name table, or without a name in it, is shown by
// number, such as `TYPE200`, so an odd module can still be listed.
void PrintScriptWords(TextOut& out, const acs::Script& script) {
  if (script.type > 0 && script.type < NUM_SCRIPT_TYPES && script_type_names[script.type] != nullptr) {
    WriteLiteral(out, " ");
    // Only a to z are changed, by plain arithmetic, so the locale has no effect on the listing.
    for (const char* c = script_type_names[script.type]; *c != '\0'; ++c) {
      const char upper = *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
      WriteText(out, &upper, 1);
    }
  } else if (script.type != 0) {
    WriteLiteral(out, " TYPE");
    WriteInt(out, script.type);
  }
  if (!script.has_flags) return;
  if (script.flags & acs::SCRIPT_FLAG_NET) WriteLiteral(out, " net");
  if (script.flags & acs::SCRIPT_FLAG_CLIENTSIDE) WriteLiteral(out, " clientside");
  // Whatever remains after the two named flags is printed in hex, so no set bit goes unmentioned.
  const int32_t other = script.flags & ~(acs::SCRIPT_FLAG_NET | acs::SCRIPT_FLAG_CLIENTSIDE);
  if (other != 0) {
    char* p = Reserve(out, COMMENT_ROOM);
    p = FormatLiteral(p, " flags=0x");
    constexpr char hex[] = "0123456789abcdef";
    bool leading = true;
    // Goes through the eight hex digits from the top and drops leading zeros: 0x14 skips six
    // digits and prints "14". The mask with 15 removes the sign bits that a shift of a negative
    // value brings in.
    for (int shift = 28; shift >= 0; shift -= 4) {
      const int digit = (other >> shift) & 15;
      if (digit == 0 && leading && shift > 0) continue;
      leading = false;
      *p++ = hex[digit];
    }
    Commit(out, p);
  }
}

// A script's heading: its name, type and flag words, parameters and
// variable count.
void PrintScriptHeading(ListingRun& listing, const acs::Script& script, int32_t lost_name) {
  TextOut& out = listing.out;
  PrintScriptName(listing, script, lost_name);
  // Writing the name can make the text input fail; the rest of the heading is then left out, and
  // PrintAnnotatedListing sees the same failure and ends.
  if (Failed(listing.text)) return;
  PrintScriptWords(out, script);
  WriteLiteral(out, " ");
  PrintArgumentDeclaration(out, script.param_count);
  if (script.has_var_count) {
    WriteLiteral(out, " // ");
    WriteInt(out, script.var_count);
    WriteText(out, Plural(script.var_count, " variable", " variables"));
  }
}

}  // namespace

void WriteQuotedText(TextOut& out, const acs::TextPieces& text) {
  WriteLiteral(out, "\"");
  acs::ForEachPiece(text, [&](const uint8_t* bytes, size_t n) {
    while (n > 0) {
      // Each byte becomes at most two characters, so a slice of half of MAX_RESERVE keeps the
      // reservation below within the limit, however long the piece is.
      const size_t slice = n < MAX_RESERVE / 2 ? n : MAX_RESERVE / 2;
      char* p = Reserve(out, 2 * slice);
      for (size_t i = 0; i < slice; ++i) {
        const uint8_t b = bytes[i];
        if (b == '"') {
          p = FormatLiteral(p, "\\\"");
        } else if (b == '\r') {
          p = FormatLiteral(p, "\\r");
        } else if (b == '\n') {
          p = FormatLiteral(p, "\\n");
        } else {
          *p++ = static_cast<char>(b);
        }
      }
      Commit(out, p);
      bytes += slice;
      n -= slice;
    }
  });
  WriteLiteral(out, "\"");
}

// Unlike WriteQuotedText, this passes the bytes through the printable-name writer; the two forms
// are not interchangeable.
void WriteQuotedName(TextOut& out, const acs::TextPieces& name) {
  WriteLiteral(out, "\"");
  acs::ForEachPiece(name, [&](const uint8_t* bytes, size_t n) { WritePrintableNameInQuotes(out, bytes, n); });
  WriteLiteral(out, "\"");
}

// Returns nothing: a failed read stays recorded in `listing.code` or `listing.text`, and the
// output written up to then is left as it is, perhaps without a closing brace.
void PrintAnnotatedListing(ListingRun& listing) {
  acs::ModuleReader reader = acs::OpenModuleReader(listing.module, listing.code, listing.text);
  TextOut& out = listing.out;
  PrintSummary(listing);
  if (Failed(listing.text)) return;
  acs::ForEachBody(listing.module, [&](const acs::BodyRef& body) {
    if (body.kind == acs::BODY_FUNCTION) {
      PrintFunctionHeading(listing, body.index);
    } else {
      PrintScriptHeading(listing, listing.module.scripts[body.index], body.lost_name);
    }
    // Checked before the brace is written, so a heading that failed is not followed by an empty
    // body.
    if (Failed(listing.text)) return false;
    if (body.imported) {
      // Its code is in the module that exports it.
      WriteLiteral(out, " // imported\n\n");
      return true;
    }
    WriteLiteral(out, "\n{\n");
    PrintAnnotatedBody(listing, reader, body);
    // The body's walk reads both inputs, so both are checked; returning false ends the walk over
    // the bodies.
    if (Failed(listing.code) || Failed(listing.text)) return false;
    WriteLiteral(out, "}\n\n");
    return true;
  });
}

}  // namespace acs
