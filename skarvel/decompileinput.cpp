#include "skarvel/decompileinput.h"

#include "skarvel/bodyfacts.h"
#include "reader/decode.h"

namespace acs {
namespace {

std::string TextOfPieces(const TextPieces& pieces) {
  std::string text;
  ForEachPiece(pieces, [&](const uint8_t* bytes, size_t n) {
    text.append(reinterpret_cast<const char*>(bytes), n);
  });
  return text;
}

// PUSHBYTES' values and a case table's pairs, into the body's pool. A table
// that runs past the end of the file fails `lookup`.
void KeepValues(Cursor& lookup, const Instruction& inst, BodyCode& body, CodeInstruction& kept) {
  kept.values_begin = static_cast<uint32_t>(body.values.size());
  if (inst.shape == SHAPE_PUSHBYTES && inst.value_count > 0) {
    Seek(lookup, inst.value_offset);
    for (int32_t k = 0; k < inst.value_count && !Failed(lookup); ++k) {
      body.values.push_back(ReadPushedValue(lookup, inst));
    }
  } else if (inst.shape == SHAPE_CASETABLE && inst.case_count > 0) {
    Seek(lookup, inst.case_table + 4);
    for (int32_t k = 0; k < inst.case_count && !Failed(lookup); ++k) {
      const CaseEntry entry = ReadCaseEntry(lookup);
      body.values.push_back(entry.value);
      body.values.push_back(entry.target);
    }
  }
  kept.values_count = static_cast<uint32_t>(body.values.size() - kept.values_begin);
}

}  // namespace

BodyCode ReadBodyCode(ListingRun& run, int64_t code_offset) {
  BodyCode body;
  body.start = code_offset;
  body.end = code_offset;
  const CodeEncoding encoding = run.program.encoding;
  Seek(run.code, code_offset);
  BodyWalk walk;
  Instruction inst;
  while (NextBodyInstruction(run.code, encoding, walk, &inst)) {
    CodeInstruction kept;
    kept.offset = inst.offset;
    kept.end = inst.end;
    kept.pcode = inst.pcode;
    kept.known = inst.known;
    kept.operand_count = static_cast<uint8_t>(inst.operand_count);
    for (int i = 0; i < inst.operand_count && i < MAX_OPERANDS; ++i) kept.operands[i] = inst.operands[i];
    KeepValues(run.text, inst, body, kept);
    if (Failed(run.text)) break;
    body.instructions.push_back(kept);
    body.end = inst.end;
  }
  if (Failed(run.code) || Failed(run.text)) {
    body.truncated = true;
    return body;
  }
  BodyFacts facts;
  if (CollectBodyFacts(run.code, run.text, encoding, code_offset, &facts)) {
    for (const StringUse& use : facts.strings) body.strings.emplace_back(use.offset, use.value);
  }
  return body;
}

std::string NameText(Cursor& text, const NameSpan& span, const TextRef& name) {
  std::string out;
  TextOut sink;
  if (!OpenText(&sink, StringSink(&out), 4096)) return out;
  WriteName(text, span, name, sink);
  FinishText(sink);
  return out;
}

std::string InstructionLine(ListingRun& run, const CodeInstruction& instruction, int32_t param_count) {
  std::string out;
  TextOut sink;
  if (!OpenText(&sink, StringSink(&out), 4096)) return out;
  // The listing's own text of the instruction, decoded again where it lies.
  Cursor& code = run.text;
  Seek(code, instruction.offset);
  Instruction inst;
  DecodeInstruction(code, run.program.encoding, skarvel_dialect, &inst);
  auto line = std::make_unique<ListingRun>(ListingRun{run.program, run.code, run.text, sink, {}});
  WriteInstructionText(*line, inst, param_count);
  FinishText(sink);
  // The listing's lines are "OFFSET:\t\tTEXT": the decompiler's blocks show
  // "OFFSET: TEXT".
  const size_t tabs = out.find(":\t\t");
  if (tabs != std::string::npos) out.replace(tabs, 3, ": ");
  return out;
}

std::unique_ptr<DecompileModule> MakeDecompileModule(ListingRun& run, const ModuleInfo& info,
                                                      const ByteSource& source) {
  auto module = std::make_unique<DecompileModule>();
  module->slots = std::make_unique<Cursor>(OpenCursor(source));
  module->texts = std::make_unique<Cursor>(OpenCursor(source));
  const Program& program = run.program;
  for (size_t i = 0; i < program.functions.size(); ++i) {
    const Function& f = program.functions[i];
    FunctionFacts facts;
    facts.name = f.name.length == 0 ? "_func" + std::to_string(i + 1)
                                    : NameText(run.text, program.function_names, f.name);
    facts.param_count = f.param_count;
    facts.returns_value = f.has_return_value;
    facts.imported = f.code_offset == 0;
    module->facts.functions.push_back(std::move(facts));
  }
  DecompileModule* m = module.get();
  const ModuleInfo* infop = &info;
  ListingRun* runp = &run;
  m->facts.string_text = [m, infop](int32_t index, std::string* text) {
    TextPieces pieces;
    if (!FindTableString(*infop, *m->slots, *m->texts, index, &pieces)) return false;
    *text = TextOfPieces(pieces);
    return true;
  };
  m->facts.map_variable_name = [runp, infop](int32_t index, std::string* name) {
    TextRef ref;
    if (FindExportName(*infop, runp->text, index, &ref) && ref.length > 0) {
      *name = NameText(runp->text, NameSpan{}, ref);
      return true;
    }
    const NumberedName* imported = FindImportedVariable(*infop, index);
    if (imported == nullptr || imported->name.length == 0) return false;
    *name = NameText(runp->text, NameSpan{}, imported->name);
    return true;
  };
  m->facts.map_array_name = [runp, infop](int32_t index, std::string* name) {
    TextRef ref;
    if (FindExportName(*infop, runp->text, index, &ref) && ref.length > 0) {
      *name = NameText(runp->text, NameSpan{}, ref);
      return true;
    }
    const ArrayInfo* array = FindArray(*infop, index);
    if (array == nullptr || array->name.length == 0) return false;
    *name = NameText(runp->text, NameSpan{}, array->name);
    return true;
  };
  m->facts.instruction_text = [runp](const CodeInstruction& instruction, int32_t param_count) {
    return InstructionLine(*runp, instruction, param_count);
  };
  return module;
}

}  // namespace acs
