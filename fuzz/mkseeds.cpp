// Writes the seed corpus of the fuzz targets: small object files in both
// encodings and every container form, modules shaped like the examples (a
// module with functions, numbered and named scripts and strings, a library
// with exports and imports, scrambled strings), code that uses every pcode
// and operand shape, and the broken files the tools must survive.
//
//   mkseeds <directory>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "format/container.h"
#include "writer/assembler.h"
#include "writer/objwriter.h"
#include "writer/wadwriter.h"
#include "format/pcodes.h"

namespace acs {

namespace {

// Counted by WriteSeed. main prints the first and turns a nonzero second into exit status 1.
int written = 0;
int failed = 0;

// A file that cannot be written is only counted, so the remaining seeds still get their turn. The
// directory must exist already, since ofstream does not create it.
void WriteSeed(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, so the test below also sees an error that appears only at
  // that point, such as a full disk.
  out.close();
  if (out) {
    written++;
  } else {
    failed++;
  }
}

// Operands as chunkview reads them: the disassembler reads the byte pcodes
// of the big encoding differently, which is a case worth having too.
constexpr OperandReading READING = READING_CHUNKVIEW;

// One instruction of `pcode` with operands of every kind its shape takes:
// jumps and case targets lead to the next instruction.
void EmitSample(Assembler& code, int pcode, int seed) {
  const OperandShape shape = pcode_shapes[pcode];
  std::vector<int64_t> operands;
  switch (shape.kind) {
    case SHAPE_NONE:
    case SHAPE_END: break;
    case SHAPE_WORDS:
      for (int k = 0; k < shape.count; k++) operands.push_back(seed * 3 + k);
      break;
    // The mask keeps the index within 0 to 127: pcode 200, passed as its own seed, gives 72.
    case SHAPE_INDEX: operands = {seed & 0x7F}; break;
    case SHAPE_LSPECDIRECT:
      // The special's number comes first and is not part of shape.count, so a count of 2 makes
      // three operands: 200, seed, seed + 1.
      operands = {200};
      for (int k = 0; k < shape.count; k++) operands.push_back(seed + k);
      break;
    case SHAPE_BYTES:
      if (pcode == PCD_RANDOMDIRECTB) {
        operands = {1, 0xFF};
      } else if (shape.count == 1) {
        operands = {0xC8};
      } else {
        for (int k = 0; k < shape.count; k++) operands.push_back(k);
      }
      break;
    case SHAPE_LSPECDIRECTB:
      // The bound is inclusive because the special's number precedes the shape.count arguments: a
      // count of 2 gives 200, 199, 198.
      for (int k = 0; k <= shape.count; k++) operands.push_back(0xC8 - k);
      break;
    case SHAPE_CALLFUNC:
      operands = code.code.compact ? std::vector<int64_t>{3, -1} : std::vector<int64_t>{3, 45};
      break;
    // The leading 3 is the number of bytes that follow; 0xFF and 0x80 have the top bit set, which
    // shows whether a reader takes them as signed.
    case SHAPE_PUSHBYTES: operands = {3, 1, 0xFF, 0x80}; break;
    case SHAPE_JUMP: {
      // The jump shapes emit their own instruction and return, so that they don't reach the Emit
      // at the end of the function.
      const Label next = NewLabel(code);
      EmitJump(code, pcode, next);
      Place(code, next);
      return;
    }
    case SHAPE_CASEJUMP: {
      const Label next = NewLabel(code);
      // Operand 0 is the case value 5. Operand 1 is a placeholder 0 that Refer ties to the label,
      // whose place is known only after the instruction has been emitted.
      Refer(code, pcode, Emit(code, pcode, {5, 0}), 1, next);
      Place(code, next);
      return;
    }
    case SHAPE_CASETABLE: {
      const Label next = NewLabel(code);
      // A count of 2, then a value and a target for each case: (1, 0) and (7, 0). The targets are
      // therefore operands 2 and 4, which the loop ties to the label.
      const size_t first = Emit(code, pcode, {2, 1, 0, 7, 0});
      for (int target : {2, 4}) Refer(code, pcode, first, target, next);
      Place(code, next);
      return;
    }
  }
  Emit(code, pcode, operands);
}

// A body that goes through pcodes first..last: an IFNOTGOTO to its end
// first, so that the terminators and jumps inside do not end it.
int EmitPcodeRun(Assembler& code, int first, int last) {
  const int start = Here(code);
  const Label end = NewLabel(code);
  EmitJump(code, PCD_IFNOTGOTO, end);
  // Each pcode is its own seed, so operand values differ from one instruction to the next and a
  // misread operand stands out in a listing.
  for (int p = first; p <= last; p++) EmitSample(code, p, p);
  Place(code, end);
  Emit(code, PCD_TERMINATE);
  return start;
}

// The kind of module a compiler writes: a loop, a conditional, a call, a
// print sequence and a switch.
int EmitScriptBody(Assembler& code, int callee) {
  const int start = Here(code);
  Emit(code, PCD_PUSHNUMBER, {0});
  Emit(code, PCD_ASSIGNSCRIPTVAR, {0});
  // The label sits before the test, so the GOTO at the bottom checks variable 0 again: the loop
  // runs for 0 to 9 and leaves at 10.
  const Label top = LabelHere(code);
  Emit(code, PCD_PUSHSCRIPTVAR, {0});
  Emit(code, PCD_PUSHNUMBER, {10});
  Emit(code, PCD_LT);
  const Label end = NewLabel(code);
  EmitJump(code, PCD_IFNOTGOTO, end);
  Emit(code, PCD_BEGINPRINT);
  Emit(code, PCD_PUSHNUMBER, {1});
  Emit(code, PCD_PRINTSTRING);
  Emit(code, PCD_PUSHSCRIPTVAR, {0});
  Emit(code, PCD_PRINTNUMBER);
  Emit(code, PCD_ENDPRINT);
  Emit(code, PCD_PUSHSCRIPTVAR, {0});
  // Variable 0, pushed just before, is the argument. Both functions that `callee` can select in
  // Module end in RETURNVAL, and the DROP discards that result so the stack does not grow with
  // each pass.
  Emit(code, PCD_CALL, {callee});
  Emit(code, PCD_DROP);
  Emit(code, PCD_INCSCRIPTVAR, {0});
  EmitJump(code, PCD_GOTO, top);
  Place(code, end);
  Emit(code, PCD_PUSHMAPVAR, {2});
  const Label after_table = NewLabel(code);
  // Both cases, 1 and 3, lead to the instruction right after the table, so the switch has a full
  // table but no separate case bodies.
  EmitCaseTable(code, {{1, after_table}, {3, after_table}});
  Place(code, after_table);
  Emit(code, PCD_DELAYDIRECT, {35});
  Emit(code, PCD_TERMINATE);
  return start;
}

// Stores the sum of script variables 0 and 1 in variable 2 and returns it. The result is the
// body's start offset, which the caller puts in a FUNC entry.
int EmitFunctionBody(Assembler& code) {
  const int start = Here(code);
  Emit(code, PCD_PUSHSCRIPTVAR, {0});
  Emit(code, PCD_PUSHSCRIPTVAR, {1});
  Emit(code, PCD_ADD);
  Emit(code, PCD_ASSIGNSCRIPTVAR, {2});
  Emit(code, PCD_PUSHSCRIPTVAR, {2});
  Emit(code, PCD_RETURNVAL);
  return start;
}

// The direct form gets the entries of ScriptEntry12, the other two forms those of ScriptEntry8.
// Callers with a variable form must build SPTR through this function, or the entry layout would
// not match the form.
std::string ScriptEntry(ObjectForm form, int number, int type, int params, int64_t offset) {
  return form == FORM_DIRECT ? ScriptEntry12(number, type, params, offset)
                             : ScriptEntry8(number, type, params, offset);
}

// A module with every chunk kind, as a compiler would write it.
ObjectLayout Module(ObjectForm form, bool compact) {
  Assembler code = NewAssembler(compact, READING);
  // The bodies come before the chunks because the SPTR and FUNC entries need their offsets. The
  // callee numbers 1 and 0 are indexes into FUNC, so func0 and func1 must stay its first two
  // entries.
  const int script1 = EmitScriptBody(code, 1);
  const int script2 = EmitScriptBody(code, 0);
  const int func0 = EmitFunctionBody(code);
  const int func1 = EmitFunctionBody(code);
  // Chunks refer to each other by position and number. FNAM follows the order of FUNC: entry 1 has
  // an empty name, and entry 2, with code offset 0, is "Imported". Script -1 stands for the first
  // SNAM name, "Intro", and appears twice in SPTR, the second time with type and parameter count
  // 0xFF and offset 0. Scripts -1 and 3 share the body script2. AINI fills the four elements that
  // ARAY gives array 0.
  return TakeLayout(code, form, {
      Chunk("ARAY", Le32(0) + Le32(4) + Le32(1) + Le32(2)),
      Chunk("AINI", Le32(0) + Le32(10) + Le32(-20) + Le32(30) + Le32(40)),
      Chunk("AIMP", Le32(2) + Le32(3) + Le32(8) + Cstr("importedarray") + Le32(4) + Le32(1) + Cstr("")),
      Chunk("ASTR", Le32(0)),
      Chunk("MSTR", Le32(1) + Le32(3)),
      Chunk("LOAD", std::string("\0\0", 2) + Cstr("zcommon") + std::string("\0", 1) + Cstr("lib")),
      Chunk("FUNC", FuncEntry(2, 1, 1, func0) + FuncEntry(1, 3, 1, func1) + FuncEntry(0, 0, 0, 0)),
      Chunk("FNAM", NameList({"Add", "", "Imported"})),
      Chunk("MINI", Le32(5) + Le32(100) + Le32(-1) + Le32(7)),
      Chunk("MIMP", Le32(3) + Cstr("sharedvar") + Le32(4) + Cstr("")),
      Chunk("MEXP", NameList({"Add", "counter"})),
      Chunk("SPTR", ScriptEntry(form, 1, 0, 0, script1) + ScriptEntry(form, -1, 1, 1, script2) +
                        ScriptEntry(form, 3, 12, 2, script2) + ScriptEntry(form, -1, 0xFF, 0xFF, 0)),
      Chunk("SFLG", Le16(1) + Le16(3) + Le16(-1) + Le16(2) + Le16(3) + Le16(6)),
      Chunk("SVCT", Le16(1) + Le16(40) + Le16(-1) + Le16(-2)),
      Chunk("SNAM", NameList({"Intro", "Outro"})),
      Chunk("STRL", StringTableBytes({"Hello", "say \"hi\"\r\n", "", "tab\there\\ \xE9"}, false)),
      Chunk("STRE", StringTableBytes({"abc", "scrambled \"text\"\n"}, true)),
      Chunk("func", FuncEntry(0, 0, 0, func1)),
      Chunk("XYZ1", "unknown chunk"),
  });
}

// One body per run of 40 pcodes, covering first to last.
ObjectLayout AllPcodes(ObjectForm form, bool compact, int first, int last) {
  Assembler code = NewAssembler(compact, READING);
  std::string sptr;
  for (int p = first; p <= last; p += 40) {
    // The last run is cut at `last`: for 200 to 380 the runs start at 200, 240, 280, 320 and 360,
    // and the fifth ends at 380 instead of 399.
    const int start = EmitPcodeRun(code, p, p + 39 < last ? p + 39 : last);
    // The script number is the run's first pcode, so script 240 in a listing covers pcodes 240 to
    // 279.
    sptr += ScriptEntry(form, p, 0, 2, start);
  }
  // HEADER_SIZE is where the code begins, so the one function shares its body with the first
  // script.
  return TakeLayout(code, form, {Chunk("SPTR", sptr), Chunk("FUNC", FuncEntry(1, 0, 1, HEADER_SIZE))});
}

// A library: exports, imported functions (code offset 0), imported arrays
// and variables, the modules it loads.
ObjectLayout Library(ObjectForm form, bool compact) {
  Assembler code = NewAssembler(compact, READING);
  const int func = EmitFunctionBody(code);
  // FUNC and FNAM run in parallel: entries 0 and 2 have offset 0 and are imports, while entry 1,
  // "Add", has the only body and is the function that MEXP exports.
  return TakeLayout(code, form, {
      Chunk("LOAD", Cstr("base") + Cstr("util")),
      Chunk("FUNC", FuncEntry(2, 1, 1, 0) + FuncEntry(2, 1, 1, func) + FuncEntry(0, 0, 0, 0)),
      Chunk("FNAM", NameList({"BaseAdd", "Add", "BaseInit"})),
      Chunk("MEXP", NameList({"Add", "libcounter"})),
      Chunk("MIMP", Le32(0) + Cstr("basevar")),
      Chunk("AIMP", Le32(1) + Le32(0) + Le32(16) + Cstr("basearray")),
      Chunk("SPTR", ScriptEntry(form, 5, 1, 0, 0)),
  });
}

// An empty name makes main number the file as truncated_0, truncated_1 and so on.
struct Broken {
  const char* name;
  std::string bytes;
};

std::vector<Broken> BrokenFiles() {
  std::vector<Broken> files;
  // A minimal valid file with one script, PUSHNUMBER 5 and TERMINATE. The header cases below keep
  // everything after its first 8 bytes, and others cut it short.
  Assembler body = NewAssembler(false, READING);
  Emit(body, PCD_PUSHNUMBER, {5});
  Emit(body, PCD_TERMINATE);
  ObjectLayout layout;
  layout.code = body.code.bytes;
  layout.chunks = {Chunk("SPTR", ScriptEntry8(1, 0, 0, HEADER_SIZE))};
  const std::string good = BuildObject(layout);

  files.push_back({"empty", ""});
  files.push_back({"three_bytes", "ACS"});
  files.push_back({"header_only", "ACS" + std::string(1, '\0') + Le32(8)});
  files.push_back({"text_file", "This is not an object file.\n"});
  files.push_back({"acs_other_fourth_byte", "ACSX" + Le32(8)});
  // The explicit length 4 keeps the zero byte, at which a plain literal would end. The new 8 bytes
  // replace the good header one for one, so the rest stays at its old offsets.
  files.push_back({"negative_header_offset", std::string("ACS\0", 4) + Le32(-4) + good.substr(8)});
  files.push_back({"huge_header_offset", std::string("ACS\0", 4) + Le32(0x7FFFFFFF) + good.substr(8)});
  files.push_back({"direct_chunkstart_past_end", "ACSE" + Le32(1000) + good.substr(8)});
  files.push_back({"direct_negative_chunkstart", "ACSe" + Le32(-100) + good.substr(8)});
  // Cut 9 leaves a single byte of code, and cut 20 ends right after the code: 8 bytes of header, 8
  // of PUSHNUMBER with its operand, 4 of TERMINATE. The size check matters because substr past the
  // end would yield the whole valid file under a "truncated" name.
  for (size_t cut : {9u, 12u, 20u, 27u, 30u, 36u}) {
    if (cut < good.size()) files.push_back({"", good.substr(0, cut)});
  }

  // Builds a file from chunks and code, leaving the form at ObjectLayout's default; a case that
  // needs another form has to call BuildObject itself.
  auto with = [](std::vector<ChunkLayout> chunks, const std::string& code, bool compact) {
    ObjectLayout s;
    s.compact = compact;
    s.code = code;
    s.chunks = std::move(chunks);
    return BuildObject(s);
  };
  files.push_back({"negative_size", with({ChunkWithSize("ARAY", Le32(1), -1), Chunk("LOAD", Cstr("x"))}, "", false)});
  // With the 8 bytes of the chunk header, a size of -8 makes a step of 0, so a walk that simply
  // adds the two would stay on this chunk forever.
  files.push_back({"size_minus_8", with({ChunkWithSize("ZZZZ", "", -8)}, "", false)});
  files.push_back({"size_past_end", with({ChunkWithSize("STRL", Le32(0) + Le32(2), 100000)}, "", false)});
  files.push_back({"truncated_chunk_header", good.substr(0, good.size() - 12)});
  files.push_back({"func_negative_size", with({ChunkWithSize("FUNC", FuncEntry(0, 0, 0, 8), -16)}, body.code.bytes, false)});
  // Four bytes for each of 2^31 - 1 offsets come to 8589934588, which does not fit in 32 bits.
  files.push_back({"huge_name_count", with({Chunk("FUNC", FuncEntry(0, 0, 0, 8)), Chunk("FNAM", Le32(0x7FFFFFFF) + Le32(8))}, body.code.bytes, false)});
  files.push_back({"negative_name_count", with({Chunk("FNAM", Le32(-5)), Chunk("MEXP", Le32(-1)), Chunk("SNAM", Le32(-2))}, "", false)});
  // One offset points before the chunk and the other past its end, so both bounds get tested.
  files.push_back({"name_offset_outside", with({Chunk("MEXP", Le32(2) + Le32(-100) + Le32(5000))}, "", false)});
  // Offset 16 is just after the four int32 values, so the string consists of the last four bytes
  // and runs into the end of the chunk.
  files.push_back({"string_without_zero", with({Chunk("STRE", Le32(0) + Le32(1) + Le32(0) + Le32(16) + "abcd")}, "", false)});
  files.push_back({"aini_short", with({Chunk("AINI", "ab"), Chunk("MINI", "")}, "", false)});
  files.push_back({"aimp_count_past_end", with({Chunk("AIMP", Le32(1000) + Le32(1))}, "", false)});

  // The disassembler's reading: a count of 2^31 - 1 in four bytes.
  Assembler push_bytes = NewAssembler(false, READING_SKARVEL);
  Emit(push_bytes, PCD_PUSHBYTES, {0x7FFFFFFF, 1, 2});
  files.push_back({"pushbytes_huge_count", with({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8))}, push_bytes.code.bytes, false)});
  Assembler case_table = NewAssembler(true, READING);
  // A case takes 8 bytes, a value and a target, so this count overflows 32 bits when multiplied,
  // while only one further operand follows it.
  Emit(case_table, PCD_CASEGOTOSORTED, {0x7FFFFFFF, 1});
  files.push_back({"casegotosorted_huge_count", with({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8))}, case_table.code.bytes, true)});
  Assembler backwards = NewAssembler(false, READING);
  Emit(backwards, PCD_NOP);
  // The code starts at 8, so this GOTO at 12 leads back to the NOP: a reader that follows jumps
  // without remembering where it has been would not end.
  Emit(backwards, PCD_GOTO, {8});
  files.push_back({"jump_backwards", with({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8))}, backwards.code.bytes, false)});
  Assembler unknown = NewAssembler(true, READING);
  EmitRaw(unknown.code, std::string("\xF1\x05\xF0\x7C\xFF\xFF\xEF", 7));
  // The function starts at 10, two bytes into the script's body at 8, so the same bytes are
  // decoded from two starting points.
  files.push_back({"unknown_pcodes", with({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8)), Chunk("FUNC", FuncEntry(0, 0, 0, 10))}, unknown.code.bytes, true)});
  Assembler nops = NewAssembler(false, READING);
  // More than the 101 instructions after which the plain listing stops, and with no terminator, so
  // the body also runs on past the code.
  for (int i = 0; i < 150; i++) Emit(nops, PCD_NOP);
  files.push_back({"body_of_150_nops", with({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8))}, nops.code.bytes, false)});
  // Computed jumps in the direct form: one compiler's far-jump unwind check
  // after a call (its address in a global array's element), and an address
  // carried through a script array's element.
  Assembler far = NewAssembler(false, READING_SKARVEL);
  const Label go_on = NewLabel(far);
  Emit(far, PCD_PUSHNUMBER, {4});
  Emit(far, PCD_CALL, {0});
  Emit(far, PCD_PUSHNUMBER, {1});
  Emit(far, PCD_PUSHGLOBALARRAY, {0});
  // If element 1 of global array 0 is 0, control goes to go_on. Otherwise the value is dropped and
  // element 2 supplies the address for GOTOSTACK. The DROP at go_on then removes the result of the
  // call.
  EmitCaseJump(far, 0, go_on);
  Emit(far, PCD_DROP);
  Emit(far, PCD_PUSHNUMBER, {2});
  Emit(far, PCD_PUSHGLOBALARRAY, {0});
  Emit(far, PCD_GOTOSTACK);
  Place(far, go_on);
  Emit(far, PCD_DROP);
  const Label landing = NewLabel(far);
  Emit(far, PCD_PUSHBYTE, {1});
  // The pushed number is the code address of `landing`, filled in through Refer because the label
  // is placed later. It goes into element 1 of script array 0 and is read back from there, so the
  // target can be found only by following the value through the array.
  Refer(far, PCD_PUSHNUMBER, Emit(far, PCD_PUSHNUMBER, {0}), 0, landing);
  Emit(far, PCD_ASSIGNSCRIPTARRAY, {0});
  Emit(far, PCD_PUSHBYTE, {1});
  Emit(far, PCD_PUSHSCRIPTARRAY, {0});
  Emit(far, PCD_GOTOSTACK);
  Place(far, landing);
  Emit(far, PCD_TERMINATE);
  const int function = Here(far);
  Emit(far, PCD_PUSHSCRIPTVAR, {0});
  Emit(far, PCD_RETURNVAL);
  // Calls BuildObject itself because the form must be direct, which also calls for ScriptEntry12
  // instead of the ScriptEntry8 used in the other cases.
  files.push_back({"far_jump_checks", BuildObject({FORM_DIRECT, false, far.code.bytes,
                                                   {Chunk("SPTR", ScriptEntry12(1, 0, 0, 8)),
                                                    Chunk("FUNC", FuncEntry(1, 1, 1, function))}})});
  // The file has no code at all; the offsets -5, 2^30 and 99999 lie before its start or far past
  // its end.
  files.push_back({"code_offset_outside", with({Chunk("SPTR", ScriptEntry8(1, 0, 0, -5) + ScriptEntry8(2, 0, 0, 1 << 30)), Chunk("FUNC", FuncEntry(0, 0, 0, 99999))}, "", false)});
  return files;
}

}  // namespace

}  // namespace acs

int main(int argc, char** argv) {
  using namespace acs;
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkseeds <directory>\n");
    return 2;
  }
  const std::string dir = argv[1];
  struct Form {
    ObjectForm form;
    const char* name;
  };
  const Form forms[] = {{FORM_INDIRECT, "indirect"}, {FORM_DIRECT, "direct"}, {FORM_HEXEN, "hexen"}};
  // Three forms in two encodings with four files each make 24 seeds; the suffix, such as
  // _direct_small, keeps their names apart.
  for (const Form& f : forms) {
    for (bool compact : {false, true}) {
      const std::string suffix = std::string("_") + f.name + (compact ? "_small" : "_big");
      WriteSeed(dir, "module" + suffix, BuildObject(Module(f.form, compact)));
      WriteSeed(dir, "library" + suffix, BuildObject(Library(f.form, compact)));
      WriteSeed(dir, "pcodes_low" + suffix, BuildObject(AllPcodes(f.form, compact, 0, 199)));
      WriteSeed(dir, "pcodes_high" + suffix, BuildObject(AllPcodes(f.form, compact, 200, 380)));
    }
  }
  // Archives, which both targets walk from memory: a WAD of a map and
  // libraries (one lump named twice, one entry repeating another's bytes).
  {
    const std::string module = BuildObject(Module(FORM_INDIRECT, false));
    WadLayout wad;
    wad.lumps = HexenMap("MAP01", module);
    wad.lumps.push_back(Lump("A_START", ""));
    wad.lumps.push_back(Lump("LIB", BuildObject(Library(FORM_DIRECT, true))));
    wad.lumps.push_back(Lump("LIB", module));
    wad.lumps.push_back(Lump("A_END", ""));
    // This entry brings no data of its own. Its position and size are set by hand to the 4 bytes
    // at offset 12, directly after the 12-byte WAD header, so it overlaps what is stored there.
    wad.lumps.push_back(Lump("AGAIN", ""));
    wad.lumps.back().position_set = true;
    wad.lumps.back().position = 12 + 0;
    wad.lumps.back().size_set = true;
    wad.lumps.back().size = 4;
    WriteSeed(dir, "archive_wad", BuildWad(wad));
  }
  int unnamed = 0;
  for (const Broken& b : BrokenFiles()) {
    // The running number gives each unnamed file its own name; with a shared one, each would
    // overwrite the one before.
    const std::string name = b.name[0] != '\0' ? b.name : "truncated_" + std::to_string(unnamed++);
    WriteSeed(dir, name, b.bytes);
  }
  std::printf("%d seeds written to %s\n", written, dir.c_str());
  return failed == 0 ? 0 : 1;
}
