#include "skarvel/decompileinput.h"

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
  // The span is measured from the pool's size before and after, so it covers what was really
  // appended even when a read fails midway. With 5 values in the pool, a table of 3 cases gets
  // begin 5 and count 6, value and target alternating.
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

BodyCode ReadBodyCode(ListingRun& run, DecompileModule& module, const BodyRef& ref) {
  BodyCode body;
  body.start = ref.extent.start;
  // Until an instruction is kept, the body is the empty range at its start.
  body.end = ref.extent.start;
  const bool complete = ForEachInstruction(*module.reader, ref, [&](const InstructionRecord& record, const BodyLabels&) {
    const Instruction& inst = record.instruction;
    // The callback has no result to stop the walk with, so after a failure the remaining records
    // are passed over here.
    if (Failed(run.text)) return;
    CodeInstruction kept;
    kept.offset = inst.offset;
    kept.end = inst.end;
    kept.pcode = inst.pcode;
    kept.known = inst.known;
    kept.operand_count = static_cast<uint8_t>(inst.operand_count);
    for (int i = 0; i < inst.operand_count && i < MAX_OPERANDS; ++i) kept.operands[i] = inst.operands[i];
    KeepValues(run.text, inst, body, kept);
    // An instruction whose values could not be read whole is dropped, and body.end stays behind
    // the last complete one.
    if (Failed(run.text)) return;
    body.instructions.push_back(kept);
    body.end = inst.end;
    for (const StringOperand& operand : record.strings) body.strings.emplace_back(inst.offset, operand.value);
  });
  body.truncated = !complete || Failed(run.code) || Failed(run.text);
  return body;
}

std::string NameText(Cursor& text, const NameSpan& span, const TextRef& name) {
  std::string out;
  ForEachNamePiece(text, span, name, [&](const uint8_t* bytes, size_t n) {
    out.append(reinterpret_cast<const char*>(bytes), n);
  });
  return out;
}

std::string InstructionLine(ListingRun& run, DecompileModule& module, const CodeInstruction& instruction,
                            int32_t param_count) {
  // Set only once the text output is open, so a failed open returns an empty line and is tried
  // again at the next call.
  if (module.line_run == nullptr) {
    module.line_out = std::make_unique<TextOut>();
    if (!OpenText(module.line_out.get(), StringSink(&module.line), 4096)) return "";
    module.line_run = std::make_unique<ListingRun>(
        ListingRun{run.module, run.code, run.text, *module.line_out, {}, false, 0, {}});
  }
  // The listing's own text of the instruction, decoded again where it lies.
  Cursor& code = run.text;
  Seek(code, instruction.offset);
  Instruction inst;
  DecodeInstruction(code, run.module.encoding, skarvel_dialect, &inst);
  module.line.clear();
  WriteInstructionText(*module.line_run, inst, param_count);
  // The output buffers its text; without the flush the line would not yet have reached
  // module.line.
  FlushText(*module.line_out);
  std::string out = std::move(module.line);
  // A moved-from string has unspecified contents, and the sink goes on writing to this same
  // object.
  module.line.clear();
  // The listing's lines are "OFFSET:\t\tTEXT": the decompiler's blocks show
  // "OFFSET: TEXT".
  const size_t tabs = out.find(":\t\t");
  // Three characters become two: "12:\t\tTEXT" turns into "12: TEXT".
  if (tabs != std::string::npos) out.replace(tabs, 3, ": ");
  return out;
}

std::unique_ptr<DecompileModule> MakeDecompileModule(ListingRun& run, const ByteSource& source) {
  auto module = std::make_unique<DecompileModule>();
  module->slots = std::make_unique<Cursor>(OpenCursor(source));
  module->texts = std::make_unique<Cursor>(OpenCursor(source));
  module->reader = std::make_unique<ModuleReader>(OpenModuleReader(run.module, run.code, run.text));
  const Module& m = run.module;
  for (size_t i = 0; i < m.functions.size(); ++i) {
    const Function& f = m.functions[i];
    FunctionFacts facts;
    // Nameless functions are numbered from 1, so index 2 gives "_func3".
    facts.name = f.name.length == 0 ? "_func" + std::to_string(i + 1) : NameText(run.text, m.function_names, f.name);
    facts.param_count = f.param_count;
    facts.returns_value = f.returns;
    facts.imported = f.imported;
    facts.local_count = f.local_count;
    module->facts.functions.push_back(std::move(facts));
  }
  // The object lives on the heap, so this pointer stays valid when the unique_ptr is returned.
  DecompileModule* d = module.get();
  ListingRun* runp = &run;
  d->facts.string_text = [d, runp](int32_t index, std::string* text) {
    TextPieces pieces;
    if (!FindTableString(runp->module, *d->slots, *d->texts, index, &pieces)) return false;
    *text = TextOfPieces(pieces);
    return true;
  };
  // Map variables and arrays are named as every view names them.
  const auto map_name = [runp](bool array) {
    return [runp, array](int32_t index, std::string* name) {
      const VariableRef variable = ResolveVariable(runp->module, runp->text, SCOPE_MAP, array, index, 0);
      // An unnamed variable reports false and leaves *name untouched.
      if (!variable.named || variable.name.length == 0) return false;
      *name = NameText(runp->text, NameSpan{}, variable.name);
      return true;
    };
  };
  d->facts.map_variable_name = map_name(false);
  d->facts.map_array_name = map_name(true);
  d->facts.instruction_text = [runp, d](const CodeInstruction& instruction, int32_t param_count) {
    return InstructionLine(*runp, *d, instruction, param_count);
  };
  return module;
}

}  // namespace acs
