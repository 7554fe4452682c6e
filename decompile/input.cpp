/*
 * Turns one function body at a time into a flat record of instructions with side lists, and opens
 * the input object those reads work from. The input holds the module reader, reusable walk storage
 * and a table of function facts, plus callbacks that look up strings and map names on demand.
 * Opening comes first, since the body reader uses the input's cursors and storage. Read failures
 * are sticky state on the cursors, so the code tests them after reading and reports a cut-short
 * body through a flag.
 */
#include "decompile/input.h"

#include "reader/decode.h"
#include "reader/stringsearch.h"

namespace acs {
namespace {

// How many map variables' and arrays' names an input keeps once read.
constexpr int32_t MAP_NAMES_KEPT = 4096;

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
  // An index rather than a pointer, so it stays valid when the pool reallocates as later
  // instructions add to it.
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
  // Counts pool entries, not cases: a table of 3 cases adds value and target for each, giving 6.
  kept.values_count = static_cast<uint32_t>(body.values.size() - kept.values_begin);
}

CodeInstruction Kept(const Instruction& inst) {
  CodeInstruction kept;
  kept.offset = inst.offset;
  kept.end = inst.end;
  kept.pcode = inst.pcode;
  kept.known = inst.known;
  kept.operand_count = static_cast<uint8_t>(inst.operand_count);
  for (int i = 0; i < inst.operand_count && i < MAX_OPERANDS; ++i) kept.operands[i] = inst.operands[i];
  return kept;
}

}  // namespace

// Refills `body` in place, dropping whatever it held. `end` begins at the start offset and moves
// only when an instruction is kept, so a body with none has `end == start`.
void ReadBodyCode(DecompileInput& input, const BodyRef& ref, BodyCode* body) {
  body->start = ref.extent.start;
  body->end = ref.extent.start;
  body->instructions.clear();
  body->values.clear();
  body->strings.clear();
  body->call_constants.clear();
  Cursor& text = input.reader.text;
  const bool complete = ForEachInstruction(input.reader, ref, input.room, [&](const InstructionRecord& record, const BodyLabels&) {
    const Instruction& inst = record.instruction;
    if (Failed(text)) return;
    CodeInstruction kept = Kept(inst);
    KeepValues(text, inst, *body, kept);
    // Tested again because KeepValues may have failed partway. The instruction is then dropped and
    // `end` stays at the last whole one, though values already pushed remain in the pool
    // unreferenced.
    if (Failed(text)) return;
    body->instructions.push_back(kept);
    body->end = inst.end;
    for (const StringOperand& operand : record.strings) body->strings.emplace_back(inst.offset, operand.value);
    // Only known arguments are stored, each with its position, so gaps show which are unknown:
    // known, unknown, known gives entries for 0 and 2.
    for (size_t i = 0; i < record.call.arguments.size(); ++i) {
      const CallArgument& argument = record.call.arguments[i];
      if (argument.known) body->call_constants.push_back({inst.offset, static_cast<int32_t>(i), argument.value});
    }
  });
  body->truncated = !complete || Failed(input.reader.code) || Failed(text);
  // A very large body's walk arrays are let go (the room keeps common sizes).
  if (body->instructions.size() > 65536) input.room = BodyWalkRoom{};
}

BodyCode ReadBodyCode(DecompileInput& input, const BodyRef& ref) {
  BodyCode body;
  ReadBodyCode(input, ref, &body);
  return body;
}

// Takes the name from bytes already in memory when it lies wholly inside `span`, otherwise reads
// it through the cursor. With a span at 100 holding 50 bytes, a name at 120 of length 30 fits
// exactly (50 - 20), while length 31 goes to the cursor.
std::string NameText(Cursor& text, const NameSpan& span, const TextRef& name) {
  std::string out;
  if (name.offset >= span.offset &&
      name.length <= static_cast<int64_t>(span.bytes.size()) - (name.offset - span.offset)) {
    out.assign(reinterpret_cast<const char*>(span.bytes.data() + (name.offset - span.offset)),
               static_cast<size_t>(name.length));
    return out;
  }
  return ReadText(text, name);
}

std::unique_ptr<DecompileInput> OpenDecompileInput(const Module& module, Cursor& code, Cursor& text,
                                                   bool map_values) {
  auto input = std::unique_ptr<DecompileInput>(new DecompileInput{
      module, OpenModuleReader(module, code, text, map_values), OpenCursor(text.source), OpenCursor(text.source), {},
      {}, {}});
  for (size_t i = 0; i < module.functions.size(); ++i) {
    const Function& f = module.functions[i];
    FunctionFacts facts;
    // Nameless functions are numbered from one, so the entry at index 0 becomes `_func1`.
    facts.name = f.name.length == 0 ? "_func" + std::to_string(i + 1) : NameText(text, module.function_names, f.name);
    facts.param_count = f.param_count;
    facts.returns_value = f.returns;
    facts.imported = f.imported;
    facts.local_count = f.local_count;
    input->facts.functions.push_back(std::move(facts));
  }
  // The callbacks below are stored inside the object they point to, so they hold a plain pointer.
  // It stays good when the unique_ptr is moved, but a copied callback must not outlive the input.
  DecompileInput* in = input.get();
  in->facts.string_text = [in](int32_t index, std::string* result) {
    TextPieces pieces;
    if (!FindTableString(in->module, in->slots, in->texts, index, &pieces)) return false;
    *result = TextOfPieces(pieces);
    return true;
  };
  // Map variables and arrays are named as every view names them.
  const auto map_name = [in](bool array) {
    return [in, array](int32_t index, std::string* name) {
      DecompileInput::NamesRead& read = in->map_names[array ? 1 : 0];
      // Indexes outside 0 to 4095 are resolved afresh on each call, so a wild index from the
      // bytecode cannot make the cache grow.
      const bool keep = index >= 0 && index < MAP_NAMES_KEPT;
      const size_t k = keep ? static_cast<size_t>(index) : 0;
      // State 0 means not read yet, 1 read and found nameless, 2 read with a name; remembering 1
      // saves repeating fruitless lookups.
      if (keep && k < read.state.size() && read.state[k] != 0) {
        if (read.state[k] == 2) *name = read.names[k];
        return read.state[k] == 2;
      }
      Cursor& names = in->reader.text;
      const VariableRef variable = ResolveVariable(in->module, names, SCOPE_MAP, array, index, 0);
      const bool named = variable.named && variable.name.length != 0;
      if (named) *name = NameText(names, NameSpan{}, variable.name);
      // Nothing is remembered after a failed read, so a failure is not recorded as a nameless
      // variable.
      if (keep && !Failed(names)) {
        if (read.state.size() <= k) {
          read.state.resize(k + 1, 0);
          read.names.resize(k + 1);
        }
        read.state[k] = named ? 2 : 1;
        if (named) read.names[k] = *name;
      }
      return named;
    };
  };
  in->facts.map_variable_name = map_name(false);
  in->facts.map_array_name = map_name(true);
  return input;
}

}  // namespace acs
