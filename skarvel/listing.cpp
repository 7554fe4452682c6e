#include "skarvel/listing.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "analysis/pcodefacts.h"
#include "format/pcodes.h"

namespace acs {

namespace {

// ---------------------------------------------------------------------------
// How the printer writes the operands of each pcode.

enum OperandNaming : uint8_t {
  NAMING_NUMBERS,    // up to five plain numbers
  NAMING_SCRIPTVAR,  // a parameter or local variable of the body
  NAMING_MAPVAR,
  NAMING_WORLDVAR,
  NAMING_GLOBALVAR,
  NAMING_CALL,       // a function, by name
  NAMING_PUSHBYTES,  // every pushed value
};

// Variables are named by their scope, arrays by their number; calls of the
// module's functions by name.
constexpr std::array<OperandNaming, NUM_PCODES> MakeNamings() {
  std::array<OperandNaming, NUM_PCODES> table{};
  for (size_t p = 0; p < NUM_PCODES; p++) {
    const acs::PcodeMeaning& meaning = acs::pcode_meanings[p];
    if (meaning.array) continue;
    switch (meaning.scope) {
      case acs::SCOPE_SCRIPT: table[p] = NAMING_SCRIPTVAR; break;
      case acs::SCOPE_MAP: table[p] = NAMING_MAPVAR; break;
      case acs::SCOPE_WORLD: table[p] = NAMING_WORLDVAR; break;
      case acs::SCOPE_GLOBAL: table[p] = NAMING_GLOBALVAR; break;
      case acs::SCOPE_NONE: break;
    }
    if (meaning.call == acs::CALL_FUNCTION) table[p] = NAMING_CALL;
  }
  table[PCD_PUSHBYTES] = NAMING_PUSHBYTES;
  return table;
}

constexpr std::array<OperandNaming, NUM_PCODES> namings = MakeNamings();

// The mnemonics with their lengths, and the longest of them, from the table.
constexpr auto MNEMONIC_LENGTHS = [] {
  std::array<size_t, NUM_PCODES> lengths{};
  for (int p = 0; p < NUM_PCODES; p++) lengths[p] = std::char_traits<char>::length(pcode_info[p].mnemonic);
  return lengths;
}();

constexpr size_t LongestMnemonic() {
  size_t longest = 0;
  for (size_t length : MNEMONIC_LENGTHS) longest = std::max(longest, length);
  return longest;
}

// Each mnemonic in a slot of fixed size, so that a line copies a whole slot
// (one fixed-size move) and then counts only the mnemonic's length.
constexpr size_t MNEMONIC_SLOT = LongestMnemonic() + 1;

struct Mnemonic {
  char text[MNEMONIC_SLOT];
};

constexpr auto MNEMONICS = [] {
  std::array<Mnemonic, NUM_PCODES> mnemonics{};
  for (int p = 0; p < NUM_PCODES; p++) {
    for (size_t k = 0; k < MNEMONIC_LENGTHS[p]; k++) mnemonics[p].text[k] = pcode_info[p].mnemonic[k];
  }
  return mnemonics;
}();

constexpr char GOTOSTACK_REMARK[] =
    "GOTOSTACK ; skarvel cannot display the code\t          ; that this instruction will jump "
    "to.\t          ; Also, presence of this instruction\t          ; means that this code was "
    "not compiled by ACC.";
constexpr char UNKNOWN_REMARK[] = " ; output may be garbage from this point";

// The most one instruction line holds without names and pushed values: the
// position, the remark, the mnemonic and five numbers with their prefixes
// (" globalvar" is the longest).
constexpr size_t LINE_ROOM = LineRoom(INT64_TEXT + 2 + LiteralSize(GOTOSTACK_REMARK) + 1 +
                                      MNEMONIC_SLOT + 5 * (1 + INT32_TEXT) +
                                      LiteralSize(" globalvar") + 1);
static_assert(LINE_ROOM >= INT64_TEXT + 2 + LiteralSize("UNKNOWN") + INT32_TEXT + LiteralSize(UNKNOWN_REMARK) + 1);

// Sums on operand values wrap at 32 bits, like the values themselves.
int32_t Plus(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The pushed values of a PUSHBYTES, read again from the file: the decoder has
// passed over them once, so reading them cannot fail.
char* WritePushedValues(ListingRun& run, const Instruction& instruction, char* p) {
  Seek(run.text, instruction.value_offset);
  for (int32_t i = 0; i < instruction.value_count; i++) {
    if (static_cast<size_t>(run.out.end - p) < 1 + INT32_TEXT + 1) {
      Commit(run.out, p);
      p = Reserve(run.out, LINE_ROOM);
    }
    *p++ = ' ';
    p = FormatInt(p, ReadPushedValue(run.text, instruction));
  }
  return p;
}

// The text of an instruction's line up to its line feed, not committed:
// room for one more byte is left at the result.
char* InstructionText(ListingRun& run, const Instruction& instruction, int32_t param_count) {
  TextOut& out = run.out;
  char* p = Reserve(out, LINE_ROOM);
  p = FormatInt(p, instruction.offset);
  *p++ = ':';
  *p++ = '\t';
  const int32_t type = instruction.pcode;
  if (!instruction.known) {
    p = FormatLiteral(p, "UNKNOWN");
    p = FormatInt(p, type);
    return FormatLiteral(p, UNKNOWN_REMARK);
  }
  if (type == PCD_GOTOSTACK) p = FormatLiteral(p, GOTOSTACK_REMARK);
  *p++ = '\t';
  std::memcpy(p, MNEMONICS[type].text, MNEMONIC_SLOT);
  p += MNEMONIC_LENGTHS[type];
  const int32_t a0 = instruction.operands[0];
  switch (namings[type]) {
    case NAMING_NUMBERS: {
      const int n = std::min(instruction.operand_count, 5);
      for (int i = 0; i < n; i++) {
        *p++ = ' ';
        p = FormatInt(p, instruction.operands[i]);
      }
      break;
    }
    case NAMING_SCRIPTVAR:
      // Parameters and local variables share one numbering: the first
      // `param_count` are the parameters of the header.
      if (a0 >= param_count) {
        p = FormatInt(FormatLiteral(p, " var"), Plus(a0 - param_count, 1));
      } else if (param_count == 1) {
        p = FormatLiteral(p, " arg");
      } else {
        p = FormatInt(FormatLiteral(p, " arg"), Plus(a0, 1));
      }
      break;
    case NAMING_MAPVAR: p = FormatInt(FormatLiteral(p, " mapvar"), Plus(a0, 1)); break;
    case NAMING_WORLDVAR: p = FormatInt(FormatLiteral(p, " worldvar"), Plus(a0, 1)); break;
    case NAMING_GLOBALVAR: p = FormatInt(FormatLiteral(p, " globalvar"), Plus(a0, 1)); break;
    case NAMING_CALL:
      if (static_cast<uint32_t>(a0) < run.module.functions.size()) {
        const TextRef& name = run.module.functions[static_cast<uint32_t>(a0)].name;
        if (name.length == 0) {
          p = FormatInt(FormatLiteral(p, " _func"), Plus(a0, 1));
        } else {
          *p++ = ' ';
          Commit(out, p);
          WriteName(run.text, run.module.function_names, name, out);
          p = Reserve(out, 1);
        }
      } else {
        *p++ = ' ';
        p = FormatInt(p, a0);
      }
      break;
    case NAMING_PUSHBYTES:
      p = WritePushedValues(run, instruction, p);
      break;
  }
  return p;
}

void PrintInstruction(ListingRun& run, const Instruction& instruction, int32_t param_count) {
  char* p = InstructionText(run, instruction, param_count);
  *p++ = '\n';
  Commit(run.out, p);
}

}  // namespace

// The name in its printed form: a name holds whatever bytes the file gives,
// and one with a line feed must not forge lines of the listing.
void WriteName(Cursor& text, const acs::NameSpan& span, const TextRef& name, TextOut& out) {
  ForEachNamePiece(text, span, name, [&](const uint8_t* bytes, size_t n) { WritePrintableName(out, bytes, n); });
}

void WriteName(Cursor& text, const TextRef& name, TextOut& out) {
  WriteName(text, acs::NameSpan{}, name, out);
}

void WriteInstructionText(ListingRun& run, const Instruction& instruction, int32_t param_count) {
  Commit(run.out, InstructionText(run, instruction, param_count));
}

namespace {

// DecodeBody in one encoding, with the fast half of the decoder inline.
template <CodeEncoding encoding, bool ruled>
int DecodeBodyIn(Cursor& cursor, acs::BodyEnd& end, Instruction (&body)[MAX_BODY_INSTRUCTIONS], bool* cut) {
  if (cut != nullptr) *cut = false;
  for (int count = 0;; count++) {
    if (count == MAX_BODY_INSTRUCTIONS) {
      ReadPcode(cursor, encoding, skarvel_dialect);  // read, not recorded
      if (cut != nullptr) *cut = !Failed(cursor);
      return count;
    }
    if (acs::DecodeBodyInstructionIn<encoding, ruled>(cursor, end, &body[count])) return Failed(cursor) ? count : count + 1;
  }
}

}  // namespace

int DecodeBody(Cursor& cursor, CodeEncoding encoding, acs::BodyEnd& end,
               Instruction (&body)[MAX_BODY_INSTRUCTIONS], bool* cut) {
  const bool ruled = end.end < 0;
  if (encoding == ENCODING_BIG) {
    return ruled ? DecodeBodyIn<ENCODING_BIG, true>(cursor, end, body, cut)
                 : DecodeBodyIn<ENCODING_BIG, false>(cursor, end, body, cut);
  }
  return ruled ? DecodeBodyIn<ENCODING_SMALL, true>(cursor, end, body, cut)
               : DecodeBodyIn<ENCODING_SMALL, false>(cursor, end, body, cut);
}

void PrintBody(ListingRun& run, const acs::BodyRef& body) {
  Seek(run.code, body.extent.start);
  const int32_t params = body.param_count;
  acs::BodyEnd end = acs::StartBodyEnd(body, run.text, &run.case_reach);
  if (run.full) {
    for (;;) {
      const bool last = acs::DecodeBodyInstruction(run.code, run.module.encoding, end, &run.body[0]);
      if (Failed(run.code)) return;
      PrintInstruction(run, run.body[0], params);
      if (last || Failed(run.text)) return;
    }
  }
  bool cut = false;
  const int count = DecodeBody(run.code, run.module.encoding, end, run.body, &cut);
  if (Failed(run.code)) return;
  for (int i = 0; i < count; i++) {
    PrintInstruction(run, run.body[i], params);
    if (Failed(run.text)) return;
  }
  if (cut) {
    // In the listing itself, so that a saved listing shows it too.
    run.cut_bodies++;
    WriteLine(run.out, "; cut after ", MAX_BODY_INSTRUCTIONS, " instructions: --full lists the whole body\n");
  }
}

void PrintArgumentDeclaration(TextOut& out, int32_t param_count) {
  if (!acs::IsParameterCount(param_count)) {
    WriteLine(out, "(void) ; parameter count ", param_count, " is not valid");
  } else if (param_count == 0) {
    WriteLiteral(out, "(void)");
  } else if (param_count == 1) {
    WriteLiteral(out, "(int arg)");
  } else {
    WriteLiteral(out, "(int arg1");
    for (int32_t k = 2; k < param_count; k++) WriteLine(out, ", int arg", k);
    WriteLine(out, ", int arg", param_count, ')');
  }
}

void PrintFunctionName(ListingRun& run, size_t i) {
  TextOut& out = run.out;
  const acs::Function& function = run.module.functions[i];
  if (function.name.length == 0) {
    WriteLine(out, "_func", static_cast<int64_t>(i) + 1);
  } else {
    WriteName(run.text, run.module.function_names, function.name, out);
  }
}

void PrintFunctionHeading(ListingRun& run, size_t i) {
  TextOut& out = run.out;
  const acs::Function& function = run.module.functions[i];
  if (function.returns) {
    WriteLiteral(out, "int ");
  } else {
    WriteLiteral(out, "void ");
  }
  PrintFunctionName(run, i);
  if (Failed(run.text)) return;
  PrintArgumentDeclaration(out, function.param_count);
}

void PrintScriptName(ListingRun& run, const acs::Script& script, int32_t lost_name) {
  TextOut& out = run.out;
  WriteLiteral(out, "script ");
  if (script.name.length != 0) {
    WriteLiteral(out, "\"");
    WriteName(run.text, run.module.script_names, script.name, out);
    WriteLiteral(out, "\"");
  } else if (script.number == -1) {
    WriteLine(out, "\"_LostScriptName", lost_name, '"');
  } else {
    WriteInt(out, script.number);
  }
}

void PrintBodyHeading(ListingRun& run, const acs::BodyRef& body) {
  if (body.kind == acs::BODY_FUNCTION) {
    PrintFunctionHeading(run, body.index);
    return;
  }
  const acs::Script& script = run.module.scripts[body.index];
  PrintScriptName(run, script, body.lost_name);
  if (Failed(run.text)) return;
  WriteLiteral(run.out, " ");
  PrintArgumentDeclaration(run.out, script.param_count);
}

void PrintListing(ListingRun& run) {
  TextOut& out = run.out;
  acs::ForEachBody(run.module, [&](const acs::BodyRef& body) {
    PrintBodyHeading(run, body);
    if (Failed(run.text)) return false;
    WriteLiteral(out, "\n{\n");
    // An imported function has its code in another module.
    if (!body.imported) {
      PrintBody(run, body);
      if (Failed(run.code) || Failed(run.text)) return false;
    }
    WriteLiteral(out, "}\n\n");
    return true;
  });
}

}  // namespace acs
