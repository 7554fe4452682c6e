#include "skarvel/json.h"
#include "skarvel/jsonrecords.h"

#include <cstring>

#include "skarvel/bodyfacts.h"
#include "format/chunks.h"
#include "skarvel/loader.h"
#include "format/pcodes.h"
#include "format/callnames.h"
#include "textout/jsonwriter.h"

namespace acs {

namespace {

struct JsonRun {
  ListingRun& listing;
  const ModuleInfo& info;
  JsonWriter json;
};

// A text of the file as the value of `key`; when it is not valid UTF-8 its
// exact bytes follow as `hex_key`, in hex (the text then holds each byte that
// is not part of valid UTF-8 as its Latin-1 character, which a parser cannot
// tell apart from the same character written in UTF-8).
void WriteTextField(JsonRun& run, const char* key, const char* hex_key, const TextPieces& text) {
  JsonWriter& json = run.json;
  JsonKeyText(json, key, std::strlen(key));
  JsonBeginString(json);
  ForEachPiece(text, [&](const uint8_t* bytes, size_t n) { JsonStringPiece(json, bytes, n); });
  if (JsonEndString(json)) return;
  JsonKeyText(json, hex_key, std::strlen(hex_key));
  JsonBeginString(json);
  ForEachPiece(text, [&](const uint8_t* bytes, size_t n) { JsonHexPiece(json, bytes, n); });
  JsonEndString(json);
}

void WriteNameField(JsonRun& run, const TextRef& name) {
  if (name.length == 0) {
    JsonKey(run.json, "name");
    JsonNull(run.json);
    return;
  }
  WriteTextField(run, "name", "namehex", TextPieces{&run.listing.text, name.offset, false, 0});
}

template <size_t N> void WriteIntField(JsonWriter& json, const char (&key)[N], int64_t value) {
  JsonKey(json, key);
  JsonInt(json, value);
}

const char* FormName(ObjectForm form) {
  switch (form) {
    case FORM_DIRECT: return "direct";
    case FORM_INDIRECT: return "indirect";
    case FORM_HEXEN: break;
  }
  return "hexen";
}

void WriteChunks(JsonRun& run) {
  JsonWriter& json = run.json;
  const Program& program = run.listing.program;
  JsonKey(json, "chunks");
  JsonBeginArray(json);
  if (program.form != FORM_HEXEN) {
    ForEachListedChunk(run.listing.text, program.form, program.chunk_start, [&](const ChunkHeader& header) {
      JsonBeginObject(json);
      JsonKey(json, "id");
      JsonString(json, header.id, 4);
      WriteIntField(json, "offset", header.position);
      WriteIntField(json, "size", header.size);
      JsonEndObject(json);
    });
  }
  JsonEndArray(json);
}

void WriteLibraries(JsonRun& run) {
  JsonWriter& json = run.json;
  JsonKey(json, "libraries");
  JsonBeginArray(json);
  int64_t at = 0;
  TextRef name;
  while (NextLibrary(run.info, run.listing.text, &at, &name)) {
    JsonBeginObject(json);
    WriteNameField(run, name);
    JsonEndObject(json);
  }
  JsonEndArray(json);
}

void WriteStrings(JsonRun& run) {
  JsonWriter& json = run.json;
  Cursor& text = run.listing.text;
  // The offsets are read in order through the listing's cursor, the strings
  // through one of their own.
  Cursor texts = OpenCursor(text.source);
  const StringTable& table = run.info.strings;
  JsonKey(json, "stringtable");
  if (!table.present) {
    JsonNull(json);
  } else {
    JsonBeginObject(json);
    JsonKey(json, "chunk");
    if (table.hexen) {
      JsonNull(json);  // the Hexen form's script directory holds it
    } else {
      JsonString(json, table.scrambled ? "STRE" : "STRL", 4);
    }
    WriteIntField(json, "count", table.stored_count);
    JsonEndObject(json);
  }
  JsonKey(json, "strings");
  JsonBeginArray(json);
  for (int64_t i = 0; i < table.count && !Failed(text); ++i) {
    JsonBeginObject(json);
    WriteIntField(json, "index", i);
    Seek(text, StringSlotPosition(table, i));
    WriteIntField(json, "offset", ReadI32(text));
    TextPieces pieces;
    if (FindTableString(run.info, text, texts, i, &pieces)) {
      WriteTextField(run, "text", "texthex", pieces);
    } else {
      JsonKey(json, "text");
      JsonNull(json);
    }
    JsonEndObject(json);
  }
  JsonEndArray(json);
}

void WriteVariable(JsonRun& run, const Instruction& inst) {
  const bool variable = IsMapVariablePcode(inst.pcode);
  const bool array = IsMapArrayPcode(inst.pcode);
  if (!variable && !array) return;
  JsonWriter& json = run.json;
  const int32_t index = inst.operands[0];
  const ArrayInfo* array_info = array ? FindArray(run.info, index) : nullptr;
  TextRef name;
  bool named = false;
  bool imported = false;
  if (array_info != nullptr && array_info->imported) {
    name = array_info->name;
    named = imported = true;
  } else if (const NumberedName* import = FindImportedVariable(run.info, index)) {
    name = import->name;
    named = imported = true;
  } else {
    named = FindExportName(run.info, run.listing.text, index, &name);
  }
  if (named) {
    JsonKey(json, "variable");
    JsonBeginObject(json);
    WriteNameField(run, name);
    JsonKey(json, "imported");
    JsonBool(json, imported);
    JsonEndObject(json);
  }
  if (array_info != nullptr) WriteIntField(json, "arraysize", array_info->size);
}

void WriteInstruction(JsonRun& run, const Instruction& inst, const BodyFacts& facts) {
  JsonWriter& json = run.json;
  Cursor& text = run.listing.text;
  JsonBeginObject(json);
  WriteIntField(json, "offset", inst.offset);
  WriteIntField(json, "pcode", inst.pcode);
  JsonKey(json, "mnemonic");
  if (inst.known) {
    JsonString(json, pcode_names[inst.pcode], std::strlen(pcode_names[inst.pcode]));
  } else {
    JsonNull(json);
  }
  JsonKey(json, "operands");
  JsonBeginArray(json);
  if (inst.shape == SHAPE_PUSHBYTES) {
    Seek(text, inst.value_offset);
    for (int32_t i = 0; i < inst.value_count && !Failed(text); ++i) {
      JsonInt(json, ReadPushedValue(text, inst));
    }
  } else {
    for (int i = 0; i < inst.operand_count; ++i) JsonInt(json, inst.operands[i]);
  }
  JsonEndArray(json);
  if (!inst.known) {
    JsonEndObject(json);
    return;
  }
  int64_t target = 0;
  if (JumpTarget(inst, &target)) WriteIntField(json, "target", target);
  if (inst.shape == SHAPE_CASETABLE) {
    WriteIntField(json, "casetable", inst.case_table);
    JsonKey(json, "cases");
    JsonBeginArray(json);
    Seek(text, inst.case_table + 4);
    for (int32_t i = 0; i < inst.case_count && !Failed(text); ++i) {
      const CaseEntry entry = ReadCaseEntry(text);
      JsonBeginObject(json);
      WriteIntField(json, "value", entry.value);
      WriteIntField(json, "target", entry.target);
      JsonEndObject(json);
    }
    JsonEndArray(json);
  }
  int32_t number = 0;
  if (LineSpecialOf(inst, &number)) {
    if (const SpecialName* special = FindLineSpecial(number)) {
      JsonKey(json, "special");
      JsonString(json, special->name, std::strlen(special->name));
    }
  }
  if (BuiltinFunctionOf(inst, &number)) {
    if (const SpecialName* builtin = FindBuiltinFunction(number)) {
      JsonKey(json, "function");
      JsonString(json, builtin->name, std::strlen(builtin->name));
    }
  }
  WriteVariable(run, inst);
  const size_t first = FirstStringUseFrom(facts, inst.offset);
  if (first < facts.strings.size() && facts.strings[first].offset == inst.offset) {
    JsonKey(json, "stringoperands");
    JsonBeginArray(json);
    for (size_t i = first; i < facts.strings.size() && facts.strings[i].offset == inst.offset; ++i) {
      JsonInt(json, facts.strings[i].value);
    }
    JsonEndArray(json);
  }
  JsonEndObject(json);
}

void WriteBody(JsonRun& run, int32_t code_offset) {
  ListingRun& listing = run.listing;
  JsonWriter& json = run.json;
  JsonKey(json, "instructions");
  BodyFacts facts;
  if (!CollectBodyFacts(listing.code, listing.text, listing.program.encoding, code_offset, &facts)) {
    return;
  }
  JsonBeginArray(json);
  Seek(listing.code, code_offset);
  BodyWalk walk;
  Instruction inst;
  while (NextBodyInstruction(listing.code, listing.program.encoding, walk, &inst)) {
    WriteInstruction(run, inst, facts);
    if (Failed(listing.text)) return;
  }
  JsonEndArray(json);
}

void WriteFunctions(JsonRun& run) {
  JsonWriter& json = run.json;
  ListingRun& listing = run.listing;
  JsonKey(json, "functions");
  JsonBeginArray(json);
  const std::vector<Function>& functions = listing.program.functions;
  for (size_t i = 0; i < functions.size(); ++i) {
    const Function& function = functions[i];
    JsonBeginObject(json);
    WriteIntField(json, "index", static_cast<int64_t>(i));
    WriteNameField(run, function.name);
    WriteIntField(json, "params", function.param_count);
    JsonKey(json, "returns");
    JsonBool(json, function.has_return_value);
    WriteIntField(json, "codeoffset", function.code_offset);
    JsonKey(json, "imported");
    JsonBool(json, function.code_offset == 0);
    if (function.code_offset == 0) {
      JsonKey(json, "instructions");
      JsonNull(json);
    } else {
      WriteBody(run, function.code_offset);
      if (Failed(listing.code) || Failed(listing.text)) return;
    }
    JsonEndObject(json);
  }
  JsonEndArray(json);
}

void WriteScripts(JsonRun& run) {
  JsonWriter& json = run.json;
  ListingRun& listing = run.listing;
  JsonKey(json, "scripts");
  JsonBeginArray(json);
  for (size_t i = 0; i < listing.program.scripts.size(); ++i) {
    const Script& script = listing.program.scripts[i];
    const ScriptInfo& extra = run.info.scripts[i];
    JsonBeginObject(json);
    WriteIntField(json, "number", script.number);
    WriteNameField(run, script.name);
    WriteIntField(json, "type", extra.type);
    JsonKey(json, "typename");
    if (extra.type >= 0 && extra.type < NUM_SCRIPT_TYPES && script_type_names[extra.type] != nullptr) {
      JsonString(json, script_type_names[extra.type], std::strlen(script_type_names[extra.type]));
    } else {
      JsonNull(json);
    }
    WriteIntField(json, "flags", extra.has_flags ? extra.flags : 0);
    JsonKey(json, "flagnames");
    JsonBeginArray(json);
    if (extra.has_flags && (extra.flags & 1)) JsonLiteral(json, "net");
    if (extra.has_flags && (extra.flags & 2)) JsonLiteral(json, "clientside");
    JsonEndArray(json);
    JsonKey(json, "variables");
    if (extra.has_var_count) {
      JsonInt(json, extra.var_count);
    } else {
      JsonNull(json);
    }
    WriteIntField(json, "params", script.param_count);
    WriteIntField(json, "codeoffset", script.code_offset);
    WriteBody(run, script.code_offset);
    if (Failed(listing.code) || Failed(listing.text)) return;
    JsonEndObject(json);
  }
  JsonEndArray(json);
}

}  // namespace

void PrintJsonDocument(ListingRun& listing, const ModuleInfo& info, const char* format,
                       const char* path) {
  JsonRun run{listing, info, JsonWriter{&listing.out}};
  JsonWriter& json = run.json;
  const Program& program = listing.program;
  // The head is the same as a repeated module's (skarvel/jsonrecords.h).
  WriteJsonDocumentHead(json, path, std::strlen(path));
  JsonKey(json, "format");
  JsonString(json, format, std::strlen(format));
  JsonKey(json, "form");
  JsonString(json, FormName(program.form), std::strlen(FormName(program.form)));
  JsonKey(json, "encoding");
  if (program.encoding == ENCODING_SMALL) {
    JsonLiteral(json, "small");
  } else {
    JsonLiteral(json, "big");
  }
  WriteChunks(run);
  WriteLibraries(run);
  WriteStrings(run);
  if (Failed(listing.text)) return;
  WriteFunctions(run);
  if (Failed(listing.code) || Failed(listing.text)) return;
  WriteScripts(run);
  if (Failed(listing.code) || Failed(listing.text)) return;
  JsonEndObject(json);
  WriteLiteral(listing.out, "\n");
}

}  // namespace acs
