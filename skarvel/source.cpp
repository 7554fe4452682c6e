#include "skarvel/source.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "analysis/usedglobals.h"
#include "skarvel/cfgdot.h"
#include "format/chunks.h"
#include "decompile/decompile.h"
#include "decompile/input.h"
#include "format/pcodes.h"
#include "skarvel/json.h"
#include "skarvel_version.h"
#include "skarvel/sourcejson.h"
#include "textout/printablename.h"

namespace acs {
namespace {

void WriteString(TextOut& out, const std::string& text) { WriteText(out, text.data(), text.size()); }

std::string Parameters(int32_t param_count) {
  if (!IsParameterCount(param_count) || param_count == 0) return "(void)";
  if (param_count == 1) return "(int " + ScriptVariableName(0, 1) + ")";
  // "(int arg1, int arg2, ...)": the names as ScriptVariableName makes them
  // for a body of several parameters, written straight into the text (a
  // heading holds up to 255 of them).
  // "int arg255, " is 12 characters at most.
  std::string text(2 + 12 * static_cast<size_t>(param_count), ' ');
  char* at = text.data();
  *at++ = '(';
  for (int32_t k = 1; k <= param_count; ++k) {
    if (k > 1) {
      *at++ = ',';
      *at++ = ' ';
    }
    for (const char c : {'i', 'n', 't', ' ', 'a', 'r', 'g'}) *at++ = c;
    if (k >= 100) *at++ = static_cast<char>('0' + k / 100);
    if (k >= 10) *at++ = static_cast<char>('0' + k / 10 % 10);
    *at++ = static_cast<char>('0' + k % 10);
  }
  *at++ = ')';
  text.resize(static_cast<size_t>(at - text.data()));
  return text;
}

// Each count's list made once: a module repeats the few counts its bodies
// have (at most 256 of them, 0 to 255, so the lists stay small).
struct ParameterLists {
  std::vector<std::string> by_count;
};

const std::string& ParameterList(ParameterLists& lists, int32_t param_count) {
  const size_t k = IsParameterCount(param_count) ? static_cast<size_t>(param_count) : 0;
  if (lists.by_count.size() <= k) lists.by_count.resize(k + 1);
  std::string& list = lists.by_count[k];
  if (list.empty()) list = Parameters(static_cast<int32_t>(k));
  return list;
}

std::string Upper(const char* text) {
  std::string out;
  for (const char* c = text; *c != '\0'; ++c) out += static_cast<char>(*c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c);
  return out;
}

std::string ScriptHeading(ListingRun& run, ParameterLists& lists, size_t i, int32_t lost_name) {
  const Script& script = run.module.scripts[i];
  std::string text = BodyTitle(run, false, i, lost_name);
  const bool typed = script.type > 0;
  if (typed && script.type < NUM_SCRIPT_TYPES && script_type_names[script.type] != nullptr) {
    text += ' ';
    text += Upper(script_type_names[script.type]);
  } else if (typed) {
    text += " /* type " + std::to_string(script.type) + " */";
  }
  const int32_t params = IsParameterCount(script.param_count) ? script.param_count : 0;
  if (!typed || params > 0) {
    text += ' ';
    text += ParameterList(lists, params);
  }
  if (script.has_flags) {
    if (script.flags & SCRIPT_FLAG_NET) text += " NET";
    if (script.flags & SCRIPT_FLAG_CLIENTSIDE) text += " CLIENTSIDE";
  }
  return text;
}

// A function's list, with the parameters that are strings
// (analysis/modulestrings.h) declared `str`: made apart for such a function
// (few have one), the shared list for the others.
std::string FunctionParameters(ParameterLists& lists, const ModuleStrings& across, size_t function,
                               int32_t param_count) {
  const std::vector<uint64_t>& strings = across.parameters;
  const auto first = std::lower_bound(strings.begin(), strings.end(), StringParameterKey(function, 0));
  if (first == strings.end() || (*first >> 8) != function || !IsParameterCount(param_count)) {
    return ParameterList(lists, param_count);
  }
  std::string text = "(";
  for (int32_t k = 0; k < param_count; ++k) {
    if (k > 0) text += ", ";
    text += IsStringParameter(across, function, k) ? "str " : "int ";
    AppendScriptVariableName(text, k, param_count);
  }
  return text + ")";
}

std::string FunctionHeading(ListingRun& run, ParameterLists& lists, size_t i, const ModuleStrings& across) {
  const Function& f = run.module.functions[i];
  return std::string("function ") + (f.returns ? "int " : "void ") + BodyTitle(run, true, i) + " " +
         FunctionParameters(lists, across, i, f.param_count);
}

// A map variable's or array's initial value as the declaration writes it:
// the string it names where the code uses the values as strings and the
// string table has it, else the number.
std::string InitialValue(DecompileInput& module, bool strings, int32_t value) {
  std::string text;
  if (strings && module.facts.string_text(value, &text)) return StringLiteral(text);
  return std::to_string(value);
}

// The initial values of a map array as an initialiser, ` = { 1, 2, 3 }`:
// the zeros at the end left out, as the language fills them in, and
// nothing when every value is zero. Values past the declared size (no
// compiler writes them, and the engine does not use them) are counted in
// *unused for the declaration's comment.

std::string ArrayInitialiser(Cursor& text, DecompileInput& module, bool strings, const ArrayValues* values,
                             int32_t size, int64_t* unused) {
  *unused = 0;
  if (values == nullptr) return "";
  const int64_t usable = std::min<int64_t>(values->count, size > 0 ? size : 0);
  *unused = values->count - usable;
  int64_t last = usable;
  while (last > 0 && ReadArrayValue(text, *values, last - 1) == 0) --last;
  if (last == 0) return "";
  std::string init = " = {";
  size_t line = 0;  // where the current line of strings begins
  for (int64_t i = 0; i < last; ++i) {
    const std::string value = InitialValue(module, strings, ReadArrayValue(text, *values, i));
    // Eight numbers to a line once the list is long, so a line stays
    // readable; strings as many as fit in 100 columns, at least one.
    const bool wrap = strings ? i > 0 && init.size() - line + 2 + value.size() > 100 : last > 8 && i > 0 && i % 8 == 0;
    if (wrap) {
      init += ",\n    ";
      line = init.size() - 4;
    } else {
      init += i == 0 ? " " : ", ";
    }
    init += value;
  }
  return init + " }";
}

std::string UnusedValuesNote(int64_t unused) {
  if (unused == 0) return "";
  return ", skarvel: " + std::to_string(unused) + " initial values past its size are not used";
}

void PrintDeclarations(ListingRun& run, DecompileInput& module, const UsedGlobals& g) {
  TextOut& out = run.out;
  const Module& info = run.module;
  std::string text;
  // Map variables: every name MEXP gives, and the arrays ARAY sizes, with
  // the initial values MINI and AINI give (zero, the default, left unsaid).
  const std::vector<std::optional<int32_t>> initial = MapVariableValues(info, run.text, info.export_count);
  for (int64_t k = 0; k < info.export_count; ++k) {
    std::string name;
    const int32_t index = static_cast<int32_t>(k);
    const ArrayInfo* array = FindArray(info, index);
    if (array != nullptr && array->imported) continue;
    if (!module.facts.map_variable_name(index, &name)) continue;
    const ModuleStrings& strings = module.reader.across;
    const bool holds_strings =
        array != nullptr ? IsStringMapArray(strings, index) : IsStringMapVariable(strings, index);
    text += (holds_strings ? "str " : "int ") + PrintableName(name);
    int64_t unused = 0;
    if (array != nullptr) {
      text += '[';
      text += std::to_string(array->size);
      text += ']';
      text += ArrayInitialiser(run.text, module, holds_strings, FindArrayValues(info, index), array->size, &unused);
    } else if (initial[static_cast<size_t>(k)].value_or(0) != 0) {
      text += " = " + InitialValue(module, holds_strings, *initial[static_cast<size_t>(k)]);
    }
    text += ";  // map variable " + std::to_string(k) + UnusedValuesNote(unused) + "\n";
  }
  for (const ArrayInfo& array : info.arrays) {
    std::string name;
    if (array.imported) {
      name = PrintableName(NameText(run.text, NameSpan{}, array.name));
      text += "// imported: int " + name + "[" + std::to_string(array.size) + "];  // map array " +
              std::to_string(array.index) + "\n";
      continue;
    }
    if (array.index < info.export_count) continue;  // named above
    int64_t unused = 0;
    const bool holds_strings = IsStringMapArray(module.reader.across, array.index);
    const std::string init =
        ArrayInitialiser(run.text, module, holds_strings, FindArrayValues(info, array.index), array.size, &unused);
    text += (holds_strings ? "str maparray" : "int maparray") + std::to_string(static_cast<int64_t>(array.index) + 1) + "[" +
            std::to_string(array.size) + "]" + init + ";  // map array " + std::to_string(array.index) +
            UnusedValuesNote(unused) + "\n";
  }
  for (const NumberedName& v : info.imported_variables) {
    text += "// imported: int " + PrintableName(NameText(run.text, NameSpan{}, v.name)) + ";  // map variable " +
            std::to_string(v.index) + "\n";
  }
  auto scoped = [&](const char* scope, const char* prefix, const std::vector<int32_t>& list, bool arrays) {
    for (int32_t n : list) {
      text += std::string(scope) + " int " + std::to_string(n) + ":" + prefix +
              std::to_string(static_cast<int64_t>(n) + 1) + (arrays ? "[]" : "") + ";\n";
    }
  };
  scoped("world", "worldvar", g.world_variables, false);
  scoped("world", "worldarray", g.world_arrays, true);
  scoped("global", "globalvar", g.global_variables, false);
  scoped("global", "globalarray", g.global_arrays, true);
  if (!text.empty()) text += "\n";
  WriteString(out, text);
}

// The arrays kept from body to body: the code read, the decompiler's.
struct BodyRoom {
  BodyCode code;
  DecompileRoom decompile;
  std::string text;  // the body's source text, written out at once
};

void PrintBody(ListingRun& run, DecompileInput& module, const std::string& heading, const BodyRef& ref,
               bool returns, BodyRoom& room, SourceCounts& counts) {
  BodyCode& code = room.code;
  TextOut& out = run.out;
  ReadBodyCode(module, ref, &code);
  if (Failed(run.code) || Failed(run.text)) return;
  BodyContext body{&code, &module.facts, ref.param_count, ref.kind == BODY_FUNCTION, returns};
  BodyTree tree = DecompileBody(body, {}, room.decompile);
  std::string& text = room.text;
  text.clear();
  text += heading;
  text += "\n{\n";
  AppendBodySource(text, tree, 1);
  text += "}\n\n";
  WriteString(out, text);
  // (A very large body's text is let go; the room keeps common sizes.)
  if (text.capacity() > (size_t{1} << 20)) text = std::string();
  ++counts.bodies;
  counts.dispatchers += tree.counts.dispatchers;
  counts.unreachable += tree.counts.unreachable;
  counts.fallbacks += tree.counts.fallbacks;
  counts.temporaries += tree.counts.temporaries;
  counts.gotostack_resolved += tree.counts.gotostack_resolved;
  counts.gotostack_recognised += tree.counts.gotostack_recognised;
  counts.gotostack_unknown += tree.counts.gotostack_unknown;
  GiveBackTree(room.decompile, std::move(tree));
}

// What became of the module's computed jumps (GOTOSTACK), a header line
// for a module that has any: resolved (the value flow found where each
// goes), recognised (far-jump unwind checks) and unknown (fallbacks), as
// decompiling its bodies counts them. Only the bodies that hold one are
// looked at again; a read that fails leaves the line out (the bodies'
// listing meets the failure and reports it).
std::string ComputedJumpReport(ListingRun& run, DecompileInput& module) {
  TreeCounts total;
  BodyCode code;
  bool read = true;
  ForEachBody(run.module, [&](const BodyRef& ref) {
    if (ref.imported) return true;
    ReadBodyCode(module, ref, &code);
    read = !Failed(run.code) && !Failed(run.text);
    if (!read) return false;
    const bool returns = ref.kind == BODY_FUNCTION && run.module.functions[ref.index].returns;
    const TreeCounts c =
        ComputedJumpCounts(BodyContext{&code, &module.facts, ref.param_count, ref.kind == BODY_FUNCTION, returns});
    total.gotostack_resolved += c.gotostack_resolved;
    total.gotostack_recognised += c.gotostack_recognised;
    total.gotostack_unknown += c.gotostack_unknown;
    return true;
  });
  if (!read) return "";
  return "// Computed jumps (GOTOSTACK): " + std::to_string(total.gotostack_resolved) + " resolved, " +
         std::to_string(total.gotostack_recognised) + " far-jump unwind checks, " +
         std::to_string(total.gotostack_unknown) + " unknown\n";
}

// `#library "NAME"` for a module compiled as a library. The engines load a
// library by its lump name: an archive member's name without its folders
// and extension ("acs/foo.o" is "foo"), a WAD lump's name. A loose file's
// name is only what it was saved as; standard input has none.
std::string LibraryLine(const LibraryOrigin& where) {
  if (where.origin == nullptr) {
    return "// #library: the module is a library (it has an ALIB chunk); the name it was loaded by is unknown\n";
  }
  std::string name = where.origin;
  name = name.substr(name.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  std::string line = "#library \"" + PrintableName(name) + "\"";
  if (!where.is_member) line += "  // from the file's name: a library is loaded by the name of its lump";
  return line + "\n";
}

}  // namespace

SourceCounts PrintSourceDocument(ListingRun& run, const char* format, const LibraryOrigin& where) {
  SourceCounts counts;
  TextOut& out = run.out;
  // The declarations show which map variables and arrays hold strings.
  auto module = OpenDecompileInput(run.module, run.code, run.text, true);
  GiveInstructionText(run, *module);
  const Module& program = run.module;
  // The first line is the annotated listing's: the format.
  std::string head = "// ACS Format: ";
  head += format;
  head += "\n// Decompiled by skarvel " SKARVEL_VERSION ": ";
  head += program.form == FORM_HEXEN ? "the Hexen form" : program.form == FORM_DIRECT ? "the direct form"
                                                                                     : "the indirect form";
  head += ", " + std::to_string(program.scripts.size()) + " scripts, " +
          std::to_string(program.functions.size()) + " functions\n";
  if (program.library) head += LibraryLine(where);
  head += "#include \"zcommon.acs\"\n";
  int64_t at = 0;
  TextRef name;
  while (NextLibrary(program, run.text, &at, &name)) {
    head += "// #import: the module loads the library \"" + PrintableName(NameText(run.text, NameSpan{}, name)) + "\"\n";
  }
  head += "\n";
  UsedGlobals globals;
  if (!FindUsedGlobals(program, run.code, run.text, &globals)) {
    WriteString(out, head);
    return counts;
  }
  // The report ends the header, before its blank line.
  if (globals.computed_jumps > 0) head.insert(head.size() - 1, ComputedJumpReport(run, *module));
  WriteString(out, head);
  PrintDeclarations(run, *module, globals);
  BodyRoom room;
  ParameterLists lists;
  ForEachBody(program, [&](const BodyRef& ref) {
    const bool function = ref.kind == BODY_FUNCTION;
    const std::string heading = function ? FunctionHeading(run, lists, ref.index, module->reader.across)
                                         : ScriptHeading(run, lists, ref.index, ref.lost_name);
    if (ref.imported) {
      WriteString(out, "// imported: " + heading + ";\n\n");
      return true;
    }
    PrintBody(run, *module, heading, ref, function && program.functions[ref.index].returns, room, counts);
    return !Failed(run.code) && !Failed(run.text);
  });
  return counts;
}

void PrintSourceJson(ListingRun& run, const char* /*format*/, const char* path) {
  auto module = OpenDecompileInput(run.module, run.code, run.text);
  GiveInstructionText(run, *module);
  JsonParts parts;
  BodyRoom room;
  parts.body_extra = [&](JsonWriter& json, bool is_function, size_t index) {
    const Module& program = run.module;
    const BodyRef ref = is_function ? FunctionBody(program, index) : ScriptBody(program, index);
    ReadBodyCode(*module, ref, &room.code);
    if (Failed(run.code) || Failed(run.text)) return;
    BodyContext body{&room.code, &module->facts, ref.param_count, is_function,
                     is_function && program.functions[index].returns};
    BodyTree tree = DecompileBody(body, {}, room.decompile);
    WriteSourceTree(json, tree);
    GiveBackTree(room.decompile, std::move(tree));
  };
  PrintJsonDocument(run, path, parts);
}

}  // namespace acs
