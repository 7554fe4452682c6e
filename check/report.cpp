/*
 * Turns the findings of one module, and the totals of a run, into lines of text or of JSON. Both
 * forms walk the findings in the order they are stored and append straight to the output stream.
 * The text form passes path, body and message through PrintableName first, while the JSON form
 * hands the stored strings to the JSON writer as they are. Nothing here links a summary to its
 * findings, so the caller picks one form and writes the summary last.
 */
#include "check/report.h"

#include "textout/jsonwriter.h"
#include "textout/printablename.h"

namespace acs {

namespace {

void WriteEscaped(TextOut& out, const std::string& text) {
  const std::string shown = PrintableName(text);
  WriteText(out, shown.data(), shown.size());
}

// Only exactly 1 takes the singular: 0 gives "0 errors", 1 gives "1 error".
std::string Counted(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// `keylength` counts the key's characters without the terminating zero, such as 8 for "severity";
// change both together.
void JsonStringField(JsonWriter& json, const char* key, size_t keylength, const std::string& value) {
  JsonKeyText(json, key, keylength);
  JsonString(json, value.data(), value.size());
}

}  // namespace

// `found.module` is read only inside the loop, so it must be set once there is a finding; without
// findings nothing is written.
void WriteFindingLines(TextOut& out, const ModuleFindings& found) {
  for (const Finding& finding : found.findings) {
    WriteEscaped(out, found.module->path);
    WriteLiteral(out, ": ");
    WriteEscaped(out, finding.body);
    WriteLiteral(out, " at ");
    WriteInt(out, finding.offset);
    if (finding.severity == SEVERITY_ERROR) {
      WriteLiteral(out, ": error: ");
    } else {
      WriteLiteral(out, ": warning: ");
    }
    WriteEscaped(out, finding.text);
    WriteLiteral(out, " [");
    WriteText(out, finding.code);
    WriteLiteral(out, "]\n");
  }
}

void WriteSummaryLine(TextOut& out, const CheckSummary& summary) {
  const std::string line = Counted(summary.errors, "error", "errors") + ", " +
                           Counted(summary.warnings, "warning", "warnings") + " in " +
                           Counted(summary.modules, "module", "modules") + "\n";
  WriteText(out, line.data(), line.size());
}

void WriteFindingJson(TextOut& out, const ModuleFindings& found) {
  for (const Finding& finding : found.findings) {
    // A new writer for each finding, so that no state of one object carries over to the next line.
    JsonWriter json{&out};
    JsonBeginObject(json);
    JsonStringField(json, "path", 4, found.module->path);
    JsonStringField(json, "module", 6, found.module->lump);
    JsonStringField(json, "body", 4, finding.body);
    JsonKey(json, "offset");
    JsonInt(json, finding.offset);
    JsonStringField(json, "severity", 8, finding.severity == SEVERITY_ERROR ? "error" : "warning");
    JsonStringField(json, "code", 4, finding.code);
    JsonStringField(json, "text", 4, finding.text);
    JsonKey(json, "names");
    JsonBeginArray(json);
    for (const std::string& name : finding.names) JsonString(json, name.data(), name.size());
    JsonEndArray(json);
    JsonKey(json, "numbers");
    JsonBeginArray(json);
    for (int64_t number : finding.numbers) JsonInt(json, number);
    JsonEndArray(json);
    JsonEndObject(json);
    WriteLiteral(out, "\n");
  }
}

void WriteSummaryJson(TextOut& out, const CheckSummary& summary) {
  JsonWriter json{&out};
  JsonBeginObject(json);
  JsonKey(json, "summary");
  JsonBeginObject(json);
  JsonKey(json, "errors");
  JsonInt(json, summary.errors);
  JsonKey(json, "warnings");
  JsonInt(json, summary.warnings);
  JsonKey(json, "modules");
  JsonInt(json, summary.modules);
  JsonEndObject(json);
  JsonEndObject(json);
  WriteLiteral(out, "\n");
}

}  // namespace acs
