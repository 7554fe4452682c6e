/*
 * Writes the JSON that identifies a module: the opening of a document, and the whole record of a
 * failure. Both take the path through WritePath, so it has the same form in each.
 */
#include "skarvel/jsonrecords.h"

namespace acs {

namespace {

void WritePath(JsonWriter& json, const char* path, size_t length) {
  JsonKey(json, "path");
  if (JsonString(json, path, length)) return;
  JsonKey(json, "pathhex");
  JsonBeginString(json);
  JsonHexPiece(json, path, length);
  JsonEndString(json);
}

}  // namespace

void WriteJsonDocumentHead(JsonWriter& json, const char* path, size_t length) {
  JsonBeginObject(json);
  JsonKey(json, "version");
  JsonInt(json, JSON_SCHEMA_VERSION);
  WritePath(json, path, length);
}

std::string JsonDocumentHead(const std::string& path) {
  std::string head;
  TextOut out;
  // When the output cannot be opened, the head comes back empty.
  if (!OpenText(&out, StringSink(&head), MAX_RESERVE)) return head;
  JsonWriter json{&out};
  WriteJsonDocumentHead(json, path.data(), path.size());
  // Text may still sit in the buffer, so it is finished before head is returned.
  FinishText(out);
  return head;
}

void WriteJsonErrorRecord(TextOut& out, const std::string& path, const std::string& error) {
  if (LastWritten(out) != '\n' && TextWritten(out) > 0) WriteLiteral(out, "\n");
  JsonWriter json{&out};
  JsonBeginObject(json);
  WritePath(json, path.data(), path.size());
  JsonKey(json, "error");
  // Messages end in a line feed meant for a terminal, which is dropped from the copy.
  std::string text = error;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  JsonString(json, text.data(), text.size());
  JsonEndObject(json);
  WriteLiteral(out, "\n");
}

}  // namespace acs
