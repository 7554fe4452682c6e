#include "skarvel/annotate.h"

#include "skarvel/bodyfacts.h"
#include "format/chunks.h"
#include "format/pcodes.h"
#include "format/callnames.h"

namespace acs {

namespace {

struct AnnotateRun {
  ListingRun& listing;
  const ModuleInfo& info;
  // The string table's own cursors, for its offsets and for its strings:
  // they lie far from each other and from the names and the code that the
  // listing's cursors read, and each jump away from a cursor's window costs
  // a read. Their reads never fail (a lookup that does not fit in the file
  // finds nothing).
  Cursor string_slots;
  Cursor string_texts;
};

// Room for a comment's fixed text: a prefix, a few numbers, a special's name.
constexpr size_t COMMENT_ROOM =
    LineRoom(LiteralSize(" ; ") + SPECIAL_NAME_TEXT + 2 + 6 * (INT32_TEXT + 2) + 64);

// Comments after an instruction: the first opens with " ; ", the next ones
// are set off with "; ".
struct Comment {
  bool open = false;
};

void BeginComment(TextOut& out, Comment& comment) {
  if (comment.open) {
    WriteLiteral(out, "; ");
  } else {
    WriteLiteral(out, " ; ");
    comment.open = true;
  }
}

// "-> L3", or where no instruction of the body is there, say so.
void WriteTarget(TextOut& out, const BodyFacts& facts, int64_t target) {
  const int label = LabelNumber(facts, target);
  char* p = Reserve(out, COMMENT_ROOM);
  if (label > 0) {
    p = FormatInt(FormatLiteral(p, "-> L"), label);
  } else {
    p = FormatLiteral(p, "-> no instruction of this body");
  }
  Commit(out, p);
}

// The value of a string use: an operand, or one of PUSHBYTES' values.
int32_t UseValue(AnnotateRun& run, const Instruction& inst, int32_t value) {
  if (inst.shape != SHAPE_PUSHBYTES) return inst.operands[value];
  Cursor& text = run.listing.text;
  Seek(text, inst.value_offset + static_cast<int64_t>(value) * inst.value_width);
  return ReadPushedValue(text, inst);
}

void WriteStringOf(AnnotateRun& run, int32_t index) {
  TextOut& out = run.listing.out;
  TextPieces text;
  if (FindTableString(run.info, run.string_slots, run.string_texts, index, &text)) {
    WriteQuotedText(out, text);
  } else {
    char* p = Reserve(out, COMMENT_ROOM);
    Commit(out, FormatInt(FormatLiteral(p, "no string "), index));
  }
}

void WriteStrings(AnnotateRun& run, const Instruction& inst, const BodyFacts& facts,
                  Comment& comment) {
  TextOut& out = run.listing.out;
  // An instruction of one value needs no word on which value is meant.
  const bool single = inst.shape == SHAPE_PUSHBYTES ? inst.value_count == 1 : inst.operand_count == 1;
  bool first = true;
  for (size_t i = FirstStringUseFrom(facts, inst.offset);
       i < facts.strings.size() && facts.strings[i].offset == inst.offset; ++i) {
    const int32_t index = UseValue(run, inst, facts.strings[i].value);
    if (first) {
      BeginComment(out, comment);
      first = false;
    } else {
      WriteLiteral(out, ", ");
    }
    if (!single) {
      char* p = Reserve(out, COMMENT_ROOM);
      Commit(out, FormatLiteral(FormatInt(p, index), " = "));
    }
    WriteStringOf(run, index);
  }
}

void WriteSpecial(TextOut& out, const Instruction& inst, Comment& comment) {
  int32_t number = 0;
  if (!LineSpecialOf(inst, &number)) return;
  const SpecialName* special = FindLineSpecial(number);
  if (special == nullptr) return;
  BeginComment(out, comment);
  char* p = Reserve(out, COMMENT_ROOM);
  p = FormatText(p, special->name, std::strlen(special->name));
  const int args = DirectArgumentCount(inst);
  if (inst.shape == SHAPE_LSPECDIRECT || inst.shape == SHAPE_LSPECDIRECTB) {
    *p++ = '(';
    for (int i = 0; i < args; ++i) {
      if (i > 0) p = FormatLiteral(p, ", ");
      p = FormatInt(p, inst.operands[1 + i]);
    }
    *p++ = ')';
  }
  Commit(out, p);
}

void WriteVariable(AnnotateRun& run, const Instruction& inst, Comment& comment) {
  TextOut& out = run.listing.out;
  const bool variable = IsMapVariablePcode(inst.pcode);
  const bool array = IsMapArrayPcode(inst.pcode);
  if (!variable && !array) return;
  const int32_t index = inst.operands[0];
  TextRef name;
  bool named = false;
  bool imported = false;
  const ArrayInfo* array_info = array ? FindArray(run.info, index) : nullptr;
  if (array_info != nullptr && array_info->imported) {
    name = array_info->name;
    named = true;
    imported = true;
  } else if (const NumberedName* import = FindImportedVariable(run.info, index)) {
    name = import->name;
    named = true;
    imported = true;
  } else {
    named = FindExportName(run.info, run.listing.text, index, &name);
  }
  if (!named && array_info == nullptr) return;
  BeginComment(out, comment);
  if (named) WriteName(run.listing.text, name, out);
  if (array_info != nullptr) {
    char* p = Reserve(out, COMMENT_ROOM);
    *p++ = '[';
    p = FormatInt(p, array_info->size);
    *p++ = ']';
    Commit(out, p);
  }
  if (imported) WriteLiteral(out, " (imported)");
}

void WriteComments(AnnotateRun& run, const Instruction& inst, const BodyFacts& facts) {
  TextOut& out = run.listing.out;
  if (!inst.known) return;
  Comment comment;
  int64_t target = 0;
  if (JumpTarget(inst, &target)) {
    BeginComment(out, comment);
    WriteTarget(out, facts, target);
  }
  if (inst.shape == SHAPE_CASETABLE) {
    BeginComment(out, comment);
    char* p = Reserve(out, COMMENT_ROOM);
    p = FormatInt(p, inst.case_count);
    p = inst.case_count == 1 ? FormatLiteral(p, " case, table at ") : FormatLiteral(p, " cases, table at ");
    Commit(out, FormatInt(p, inst.case_table));
  }
  WriteSpecial(out, inst, comment);
  int32_t function = 0;
  if (BuiltinFunctionOf(inst, &function)) {
    if (const SpecialName* builtin = FindBuiltinFunction(function)) {
      BeginComment(out, comment);
      WriteText(out, builtin->name, std::strlen(builtin->name));
    }
  }
  WriteVariable(run, inst, comment);
  WriteStrings(run, inst, facts, comment);
}

// One line per case of a case table, after its instruction.
void WriteCases(AnnotateRun& run, const Instruction& inst, const BodyFacts& facts) {
  TextOut& out = run.listing.out;
  Cursor& text = run.listing.text;
  for (int32_t i = 0; i < inst.case_count && !Failed(text); ++i) {
    Seek(text, inst.case_table + 4 + 8 * static_cast<int64_t>(i));
    const CaseEntry entry = ReadCaseEntry(text);
    char* p = Reserve(out, COMMENT_ROOM);
    p = FormatInt(FormatLiteral(p, "\t\t;   case "), entry.value);
    *p++ = ' ';
    Commit(out, p);
    WriteTarget(out, facts, entry.target);
    WriteLiteral(out, "\n");
  }
}

void PrintAnnotatedBody(AnnotateRun& run, int32_t code_offset, int32_t param_count) {
  ListingRun& listing = run.listing;
  const CodeEncoding encoding = listing.program.encoding;
  // A parameter count that is no real one names every variable as a local.
  const int32_t params = IsParameterCount(param_count) ? param_count : 0;
  BodyFacts facts;
  if (!CollectBodyFacts(listing.code, listing.text, encoding, code_offset, &facts)) return;
  Seek(listing.code, code_offset);
  BodyWalk walk;
  Instruction inst;
  size_t next_label = 0;
  while (NextBodyInstruction(listing.code, encoding, walk, &inst)) {
    if (next_label < facts.labels.size() && facts.labels[next_label] == inst.offset) {
      char* p = Reserve(listing.out, COMMENT_ROOM);
      p = FormatInt(FormatLiteral(p, "L"), static_cast<int64_t>(++next_label));
      Commit(listing.out, FormatLiteral(p, ":\n"));
    }
    WriteInstructionText(listing, inst, params);
    WriteComments(run, inst, facts);
    WriteLiteral(listing.out, "\n");
    if (inst.shape == SHAPE_CASETABLE) WriteCases(run, inst, facts);
    if (Failed(listing.text)) return;
  }
}

const char* Plural(int64_t n, const char* one, const char* many) { return n == 1 ? one : many; }

void PrintSummary(AnnotateRun& run, const char* format) {
  ListingRun& listing = run.listing;
  TextOut& out = listing.out;
  WriteLiteral(out, "// ACS Format: ");
  WriteText(out, format);
  WriteLiteral(out, "\n// ");
  const int64_t scripts = static_cast<int64_t>(listing.program.scripts.size());
  const int64_t functions = static_cast<int64_t>(listing.program.functions.size());
  int64_t imported = 0;
  for (const Function& f : listing.program.functions) imported += f.code_offset == 0 ? 1 : 0;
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
  const StringTable& strings = run.info.strings;
  WriteInt(out, strings.count);
  WriteText(out, Plural(strings.count, " string", " strings"));
  if (strings.hexen) {
    WriteLiteral(out, " (the Hexen directory's table)");
  } else if (strings.present) {
    WriteText(out, strings.scrambled ? " (STRE, scrambled)" : " (STRL)");
  }
  WriteLiteral(out, "\n// libraries loaded: ");
  int64_t at = 0;
  TextRef name;
  bool any = false;
  while (NextLibrary(run.info, listing.text, &at, &name)) {
    if (any) WriteLiteral(out, ", ");
    any = true;
    WriteQuotedText(out, TextPieces{&listing.text, name.offset, false, 0});
  }
  if (!any) WriteLiteral(out, "none");
  WriteLiteral(out, "\n\n");
}

void PrintScriptWords(TextOut& out, const ScriptInfo& script) {
  if (script.type > 0 && script.type < NUM_SCRIPT_TYPES && script_type_names[script.type] != nullptr) {
    WriteLiteral(out, " ");
    for (const char* c = script_type_names[script.type]; *c != '\0'; ++c) {
      const char upper = *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
      WriteText(out, &upper, 1);
    }
  } else if (script.type != 0) {
    WriteLiteral(out, " TYPE");
    WriteInt(out, script.type);
  }
  if (!script.has_flags) return;
  if (script.flags & 1) WriteLiteral(out, " net");
  if (script.flags & 2) WriteLiteral(out, " clientside");
  const int32_t other = script.flags & ~3;
  if (other != 0) {
    char* p = Reserve(out, COMMENT_ROOM);
    p = FormatLiteral(p, " flags=0x");
    constexpr char hex[] = "0123456789abcdef";
    bool leading = true;
    for (int shift = 28; shift >= 0; shift -= 4) {
      const int digit = (other >> shift) & 15;
      if (digit == 0 && leading && shift > 0) continue;
      leading = false;
      *p++ = hex[digit];
    }
    Commit(out, p);
  }
}

}  // namespace

void WriteQuotedText(TextOut& out, const TextPieces& text) {
  WriteLiteral(out, "\"");
  ForEachPiece(text, [&](const uint8_t* bytes, size_t n) {
    while (n > 0) {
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

void PrintAnnotatedListing(ListingRun& listing, const ModuleInfo& info, const char* format) {
  AnnotateRun run{listing, info, OpenCursor(listing.text.source), OpenCursor(listing.text.source)};
  TextOut& out = listing.out;
  PrintSummary(run, format);
  if (Failed(listing.text)) return;
  const std::vector<Function>& functions = listing.program.functions;
  for (size_t i = 0; i < functions.size(); ++i) {
    const Function& function = functions[i];
    PrintFunctionHeading(listing, i);
    if (Failed(listing.text)) return;
    if (function.code_offset == 0) {
      // Its code is in the module that exports it.
      WriteLiteral(out, " // imported\n\n");
      continue;
    }
    WriteLiteral(out, "\n{\n");
    PrintAnnotatedBody(run, function.code_offset, function.param_count);
    if (Failed(listing.code) || Failed(listing.text)) return;
    WriteLiteral(out, "}\n\n");
  }
  int32_t unnamed_count = 1;
  for (size_t i = 0; i < listing.program.scripts.size(); ++i) {
    const Script& script = listing.program.scripts[i];
    PrintScriptName(listing, script, &unnamed_count);
    if (Failed(listing.text)) return;
    PrintScriptWords(out, info.scripts[i]);
    WriteLiteral(out, " ");
    PrintArgumentDeclaration(out, script.param_count);
    if (info.scripts[i].has_var_count) {
      WriteLiteral(out, " // ");
      WriteInt(out, info.scripts[i].var_count);
      WriteText(out, Plural(info.scripts[i].var_count, " variable", " variables"));
    }
    WriteLiteral(out, "\n{\n");
    PrintAnnotatedBody(run, script.code_offset, script.param_count);
    if (Failed(listing.code) || Failed(listing.text)) return;
    WriteLiteral(out, "}\n\n");
  }
}

}  // namespace acs
