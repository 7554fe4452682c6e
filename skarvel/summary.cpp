#include "skarvel/summary.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "analysis/bodywalk.h"
#include "format/chunks.h"
#include "skarvel/annotate.h"
#include "skarvel/json.h"
#include "textout/jsonwriter.h"

namespace acs {

namespace {

const char* Plural(int64_t n, const char* one, const char* many) { return n == 1 ? one : many; }

// "N word" or "N words".
void WriteCount(TextOut& out, int64_t n, const char* one, const char* many) {
  WriteInt(out, n);
  WriteText(out, Plural(n, one, many));
}

// ", code at N, M instructions" for a body with code (`count`), ", imported"
// without.
void WriteBodyFacts(TextOut& out, const BodyRef& body, int64_t count) {
  if (body.imported) {
    WriteLiteral(out, ", imported\n");
    return;
  }
  WriteLiteral(out, ", code at ");
  WriteInt(out, body.extent.start);
  WriteLiteral(out, ", ");
  WriteCount(out, count, " instruction\n", " instructions\n");
}

// "open net", "closed", "type9 flags=0x4": the type always, then the flags.
void WriteScriptWords(TextOut& out, const Script& script) {
  WriteLiteral(out, " ");
  if (script.type >= 0 && script.type < NUM_SCRIPT_TYPES && script_type_names[script.type] != nullptr) {
    WriteText(out, script_type_names[script.type]);
  } else {
    WriteLiteral(out, "type");
    WriteInt(out, script.type);
  }
  if (!script.has_flags) return;
  if ((script.flags & SCRIPT_FLAG_NET) != 0) WriteLiteral(out, " net");
  if ((script.flags & SCRIPT_FLAG_CLIENTSIDE) != 0) WriteLiteral(out, " clientside");
  const uint32_t other = static_cast<uint32_t>(script.flags) & ~uint32_t{SCRIPT_FLAG_NET | SCRIPT_FLAG_CLIENTSIDE};
  if (other == 0) return;
  char digits[8];
  int n = 0;
  for (uint32_t rest = other; rest != 0; rest >>= 4) digits[n++] = "0123456789abcdef"[rest & 15];
  WriteLiteral(out, " flags=0x");
  while (n > 0) WriteText(out, &digits[--n], 1);
}

void WriteParameters(TextOut& out, const BodyRef& body) {
  WriteCount(out, body.stored_param_count, " parameter", " parameters");
  // A count outside 0 to 255 is no real one; the listing names it so.
  if (!IsParameterCount(body.stored_param_count)) {
    WriteLiteral(out, " (not valid)");
  }
}

// The instruction counts of the extents counted so far: entries that share
// their code (a module can list thousands of scripts at one offset) count
// it once, so the summary's cost follows the code, not the code times the
// entries.
using ExtentCounts = std::map<std::pair<int64_t, int64_t>, int64_t>;

int64_t CountOnce(ListingRun& listing, const BodyRef& body, ExtentCounts& counts) {
  const std::pair<int64_t, int64_t> extent{body.extent.start, body.extent.end};
  const auto known = counts.find(extent);
  if (known != counts.end()) return known->second;
  const int64_t count = CountBodyInstructions(listing, body);
  if (!Failed(listing.code) && !Failed(listing.text)) counts.emplace(extent, count);
  return count;
}

void PrintBodyLine(ListingRun& listing, const BodyRef& body, ExtentCounts& counts) {
  TextOut& out = listing.out;
  // Counted first, so that a body that runs into the end of the file leaves
  // no line begun.
  const int64_t count = body.imported ? 0 : CountOnce(listing, body, counts);
  if (Failed(listing.code) || Failed(listing.text)) return;
  if (body.kind == BODY_SCRIPT) {
    const Script& script = listing.module.scripts[body.index];
    PrintScriptName(listing, script, body.lost_name);
    if (Failed(listing.text)) return;
    WriteScriptWords(out, script);
    WriteLiteral(out, ": ");
    WriteParameters(out, body);
    if (script.has_var_count) {
      WriteLiteral(out, ", ");
      WriteCount(out, script.var_count, " variable", " variables");
    }
  } else {
    const Function& function = listing.module.functions[body.index];
    WriteText(out, function.returns ? "function int " : "function void ");
    // The function's name as its listing heading gives it.
    PrintFunctionName(listing, body.index);
    if (Failed(listing.text)) return;
    WriteLiteral(out, ": ");
    WriteParameters(out, body);
  }
  WriteBodyFacts(out, body, count);
}

// The first lines: the format, the libraries, the counts.
void PrintModuleLines(ListingRun& listing) {
  TextOut& out = listing.out;
  const Module& module = listing.module;
  WriteLiteral(out, "ACS Format: ");
  WriteText(out, FormatName(module));
  WriteLiteral(out, "\nlibraries loaded: ");
  int64_t at = 0;
  TextRef name;
  bool any = false;
  while (NextLibrary(module, listing.text, &at, &name)) {
    if (any) WriteLiteral(out, ", ");
    any = true;
    WriteQuotedName(out, TextPieces{&listing.text, name.offset, false, 0});
  }
  if (!any) WriteLiteral(out, "none");
  WriteLiteral(out, "\n");
  int64_t imported = 0;
  for (const Function& function : module.functions) imported += function.imported ? 1 : 0;
  WriteCount(out, static_cast<int64_t>(module.scripts.size()), " script, ", " scripts, ");
  WriteCount(out, static_cast<int64_t>(module.functions.size()), " function", " functions");
  if (imported > 0) {
    WriteLiteral(out, " (");
    WriteInt(out, imported);
    WriteLiteral(out, " imported)");
  }
  WriteLiteral(out, ", ");
  WriteCount(out, module.strings.count, " string", " strings");
  if (module.strings.hexen) {
    WriteLiteral(out, " (the Hexen directory's table)");
  } else if (module.strings.present) {
    WriteText(out, module.strings.scrambled ? " (STRE, scrambled)" : " (STRL)");
  }
  WriteLiteral(out, "\n");
}

// One map variable or array: "map variable mapvarN: NAME", "map array I:
// NAME[SIZE]", "(imported)" after an import.
void PrintVariableLine(ListingRun& listing, int64_t index, const ArrayInfo* array, const TextRef* name,
                       bool imported) {
  TextOut& out = listing.out;
  if (array != nullptr) {
    WriteLiteral(out, "map array ");
    WriteInt(out, index);
  } else {
    WriteLiteral(out, "map variable mapvar");
    WriteInt(out, index + 1);
  }
  WriteLiteral(out, ":");
  if (name != nullptr) {
    WriteLiteral(out, " ");
    WriteName(listing.text, *name, out);
  }
  if (array != nullptr) {
    if (name == nullptr) WriteLiteral(out, " ");
    WriteLiteral(out, "[");
    WriteInt(out, array->size);
    WriteLiteral(out, "]");
  }
  if (imported) WriteLiteral(out, " (imported)");
  WriteLiteral(out, "\n");
}

// The map variables and arrays the module names or sizes, ascending by
// number: three sorted sources (MEXP by position, MIMP and the arrays by
// index) merged in one pass.
void PrintVariables(ListingRun& listing) {
  const Module& module = listing.module;
  size_t next_import = 0;
  size_t next_array = 0;
  int64_t next_export = 0;
  while (!Failed(listing.text)) {
    int64_t index = INT64_MAX;
    if (next_export < module.export_count) index = next_export;
    if (next_import < module.imported_variables.size()) {
      index = std::min<int64_t>(index, module.imported_variables[next_import].index);
    }
    if (next_array < module.arrays.size()) index = std::min<int64_t>(index, module.arrays[next_array].index);
    if (index == INT64_MAX) return;
    const ArrayInfo* array = nullptr;
    bool imported = false;
    TextRef name;
    bool named = false;
    if (next_export < module.export_count && next_export == index) {
      named = FindExportName(module, listing.text, index, &name);
      next_export++;
    }
    while (next_import < module.imported_variables.size() && module.imported_variables[next_import].index == index) {
      name = module.imported_variables[next_import++].name;
      named = imported = true;
    }
    while (next_array < module.arrays.size() && module.arrays[next_array].index == index) {
      array = &module.arrays[next_array++];
      if (array->imported) {
        name = array->name;
        named = imported = true;
      }
    }
    PrintVariableLine(listing, index, array, named ? &name : nullptr, imported);
  }
}

}  // namespace

int64_t CountBodyInstructions(ListingRun& listing, const BodyRef& body) {
  BodyWalk walk = StartBodyWalk(listing.code, body, listing.text, &listing.case_reach);
  Instruction instruction;
  int64_t count = 0;
  while (NextBodyInstruction(listing.code, listing.module.encoding, walk, &instruction)) count++;
  return count;
}

void PrintSummaryJson(ListingRun& listing, const char* path) {
  JsonParts parts;
  parts.instructions = false;
  ExtentCounts counts;
  parts.body_extra = [&listing, &counts](JsonWriter& json, bool is_function, size_t index) {
    const Module& module = listing.module;
    const BodyRef body = is_function ? FunctionBody(module, index) : ScriptBody(module, index);
    const int64_t count = CountOnce(listing, body, counts);
    if (Failed(listing.code) || Failed(listing.text)) return;
    JsonKey(json, "instructioncount");
    JsonInt(json, count);
  };
  PrintJsonDocument(listing, path, parts);
}

void PrintModuleSummary(ListingRun& listing) {
  PrintModuleLines(listing);
  if (Failed(listing.text)) return;
  // The scripts first, then the functions.
  ExtentCounts counts;
  for (const BodyKind kind : {BODY_SCRIPT, BODY_FUNCTION}) {
    const bool complete = ForEachBody(listing.module, [&](const BodyRef& body) {
      if (body.kind != kind) return true;
      PrintBodyLine(listing, body, counts);
      return !Failed(listing.code) && !Failed(listing.text);
    });
    if (!complete) return;
  }
  PrintVariables(listing);
}

}  // namespace acs
