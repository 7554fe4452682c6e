#include "skarvel/cfgdot.h"

#include <memory>

#include "decompile/cfg.h"
#include "decompile/decompile.h"
#include "reader/decode.h"
#include "textout/printablename.h"

namespace acs {
namespace {

// Text inside a DOT string: a quote and a backslash are escaped; a control
// byte becomes a space, as DOT has no escape for it (names come here in
// their printed form, which has none).
void AppendDotText(std::string& out, const std::string& text) {
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += ' ';
    } else {
      out += c;
    }
  }
}

void WriteString(TextOut& out, const std::string& text) { WriteText(out, text.data(), text.size()); }

std::string ConflictLine(const Conflict& c) {
  std::string line = "! ";
  line += ConflictKindName(c.kind);
  line += " at " + std::to_string(c.offset);
  if (c.kind == ConflictKind::DepthMismatch) {
    line += ": " + std::to_string(c.depth) + " and " + std::to_string(c.other);
  }
  if (c.kind == ConflictKind::JumpOutside) line += ": to " + std::to_string(c.target);
  return line;
}

std::string EdgeLabel(const Cfg& cfg, const Edge& edge) {
  if (edge.kind == EdgeKind::Case) return "case " + std::to_string(edge.value);
  // A far-jump unwind check's one way: where the code goes on when no far jump unwinds.
  if (cfg.blocks[edge.from].unwind_count > 0) return "no far jump";
  return EdgeKindName(edge.kind);
}

// The listing's printer of one instruction line, made on first use: its
// run record holds a whole body's room.
struct LinePrinter {
  std::string line;
  TextOut out;
  std::unique_ptr<ListingRun> run;
};

std::string InstructionLine(ListingRun& run, LinePrinter& printer, const CodeInstruction& instruction,
                            int32_t param_count) {
  if (printer.run == nullptr) {
    if (!OpenText(&printer.out, StringSink(&printer.line), 4096)) return "";
    printer.run = std::make_unique<ListingRun>(ListingRun{run.module, run.code, run.text, printer.out, {}, false, 0, {}});
  }
  // The listing's own text of the instruction, decoded again where it lies.
  Cursor& code = run.text;
  Seek(code, instruction.offset);
  Instruction inst;
  DecodeInstruction(code, run.module.encoding, skarvel_dialect, &inst);
  printer.line.clear();
  WriteInstructionText(*printer.run, inst, param_count);
  FlushText(printer.out);
  std::string out = printer.line;  // the printer's string keeps its room for the next line
  // The listing's lines are "OFFSET:\t\tTEXT": the decompiler's blocks show
  // "OFFSET: TEXT".
  const size_t tabs = out.find(":\t\t");
  if (tabs != std::string::npos) out.replace(tabs, 3, ": ");
  return out;
}

void PrintBodyGraph(ListingRun& run, DecompileInput& module, const std::string& title, const BodyRef& ref) {
  TextOut& out = run.out;
  // The checked count (0 when the stored one is no count), as the listing
  // and the source name the variables with it.
  const int32_t param_count = ref.param_count;
  const BodyCode code = ReadBodyCode(module, ref);
  BodyContext body{&code, &module.facts, param_count, false, false};
  const Cfg cfg = BuildCfg(body, ComputedJumpTargets(body));
  std::string text = "digraph \"";
  AppendDotText(text, title);
  text += "\" {\n  node [shape=box, fontname=\"monospace\"];\n";
  WriteString(out, text);
  if (cfg.blocks.empty()) {
    WriteLiteral(out, "  empty [label=\"no code\", shape=plaintext];\n}\n");
    return;
  }
  // Conflicts by the block they lie in (the one whose range holds the offset).
  std::vector<std::vector<const Conflict*>> notes(cfg.blocks.size());
  for (const Conflict& c : cfg.conflicts) {
    uint32_t b = 0;
    for (uint32_t lo = 0, hi = static_cast<uint32_t>(cfg.blocks.size()); lo < hi;) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (cfg.blocks[mid].start <= c.offset) {
        b = mid;
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    notes[b].push_back(&c);
  }
  for (uint32_t b = 0; b < cfg.blocks.size(); ++b) {
    const BasicBlock& block = cfg.blocks[b];
    text = "  b" + std::to_string(block.start) + " [label=\"";
    if (block.depth_known) {
      text += "depth " + std::to_string(block.entry_depth) + "\\l";
    } else {
      text += block.reachable ? "depth unknown\\l" : "unreachable\\l";
    }
    for (uint32_t i = block.first; i < block.first + block.count; ++i) {
      AppendDotText(text, module.facts.instruction_text(code.instructions[i], param_count));
      text += "\\l";
    }
    for (const Conflict* c : notes[b]) {
      AppendDotText(text, ConflictLine(*c));
      text += "\\l";
    }
    text += block.reachable ? "\"];\n" : "\", style=dashed];\n";
    WriteString(out, text);
  }
  for (const Edge& edge : cfg.edges) {
    const BasicBlock& from = cfg.blocks[edge.from];
    const BasicBlock& to = cfg.blocks[edge.to];
    text = "  b" + std::to_string(from.start) + " -> b" + std::to_string(to.start) + " [label=\"" + EdgeLabel(cfg, edge) +
           "\"];\n";
    WriteString(out, text);
  }
  WriteLiteral(out, "}\n");
}

}  // namespace

std::string BodyTitle(ListingRun& run, bool is_function, size_t index, int32_t lost_name) {
  const Module& module = run.module;
  if (is_function) {
    const Function& f = module.functions[index];
    if (f.name.length == 0) return "_func" + std::to_string(index + 1);
    return PrintableName(NameText(run.text, module.function_names, f.name));
  }
  const Script& script = module.scripts[index];
  if (script.name.length != 0) {
    return "script \"" + PrintableName(NameText(run.text, module.script_names, script.name)) + "\"";
  }
  if (script.number == -1) return "script \"_LostScriptName" + std::to_string(lost_name) + "\"";
  return "script " + std::to_string(script.number);
}

void GiveInstructionText(ListingRun& run, DecompileInput& input) {
  auto printer = std::make_shared<LinePrinter>();
  ListingRun* listing = &run;
  input.facts.instruction_text = [listing, printer](const CodeInstruction& instruction, int32_t param_count) {
    return InstructionLine(*listing, *printer, instruction, param_count);
  };
}

void PrintCfgDocument(ListingRun& run) {
  auto module = OpenDecompileInput(run.module, run.code, run.text);
  GiveInstructionText(run, *module);
  ForEachBody(run.module, [&](const BodyRef& body) {
    const std::string title = BodyTitle(run, body.kind == BODY_FUNCTION, body.index, body.lost_name);
    if (body.imported) return true;  // its code is in another module
    PrintBodyGraph(run, *module, title, body);
    return !Failed(run.code) && !Failed(run.text);
  });
}

}  // namespace acs
