#include "web/api/skarvelweb.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "reader/archives.h"
#include "skarvel/run.h"
#include "textout/jsonwriter.h"
#include "textout/printablename.h"
#include "textout/textout.h"

struct SkarvelWebResult {
  int status = 0;
  std::string output;
  std::string errors;
};

namespace acs {
namespace {

// The run writes to descriptors 1 and 2 through stdio, as on a console. For
// the length of one run each descriptor points at a file of its own (made
// by mkstemp, so that two processes never share one), which is read back
// and removed afterwards: the bytes are exactly what a terminal would get.
// In the page the file lies in the module's in-memory file system.
struct Redirection {
  int target = -1;
  int saved = -1;  // the target's own descriptor, put back afterwards
  std::string path;
  bool made = false;  // the file exists (and is removed at the end)
};

Redirection Redirect(int target) {
  const char* folder = getenv("TMPDIR");
  Redirection redirection{target, -1,
                          std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                              "/skarvel-web-XXXXXX"};
  const int capture = mkstemp(redirection.path.data());
  if (capture < 0) return redirection;
  redirection.made = true;
  redirection.saved = dup(target);
  if (redirection.saved >= 0 && dup2(capture, target) < 0) {
    close(redirection.saved);
    redirection.saved = -1;
  }
  close(capture);
  return redirection;
}

std::string ReadWhole(const std::string& path) {
  std::string text;
  const int file = open(path.c_str(), O_RDONLY);
  if (file < 0) return text;
  char block[16384];
  for (;;) {
    const ssize_t got = read(file, block, sizeof block);
    if (got <= 0) break;
    text.append(block, static_cast<size_t>(got));
  }
  close(file);
  return text;
}

std::string Restore(const Redirection& redirection) {
  if (redirection.saved < 0) {
    if (redirection.made) unlink(redirection.path.c_str());
    return "";
  }
  dup2(redirection.saved, redirection.target);
  close(redirection.saved);
  std::string text = ReadWhole(redirection.path);
  unlink(redirection.path.c_str());
  return text;
}

void WriteHexString(JsonWriter& json, const std::string& bytes) {
  JsonBeginString(json);
  JsonHexPiece(json, bytes.data(), bytes.size());
  JsonEndString(json);
}

void WriteText(JsonWriter& json, const std::string& text) { JsonString(json, text.data(), text.size()); }

// One step of the list: `path` as skarvel prints it (PrintableName),
// `pathhex` its exact bytes, and what the step is.
void BeginStep(JsonWriter& json, const char* kind, const std::string& path) {
  JsonBeginObject(json);
  JsonKey(json, "kind");
  JsonString(json, kind, strlen(kind));
  JsonKey(json, "path");
  WriteText(json, PrintableName(path));
  JsonKey(json, "pathhex");
  WriteHexString(json, path);
}

// Each event as skarvel reports it: a module (or one too large to be read,
// which skarvel reports when it is run), a member or the archive that
// could not be read, a member passed over; with skarvel's line for it on
// standard error.
void WriteEvent(JsonWriter& json, const InputEvent& event) {
  switch (event.kind) {
    case INPUT_MODULE:
    case INPUT_TOO_LARGE:
      BeginStep(json, "module", event.module.path);
      JsonKey(json, "size");
      JsonInt(json, static_cast<int64_t>(event.module.size));
      break;
    case INPUT_NOTE:
      BeginStep(json, "note", event.path);
      JsonKey(json, "message");
      WriteText(json, "note: " + PrintableName(event.path) + ": " + PrintableName(event.error));
      break;
    case INPUT_MEMBER_FAILED:
    case INPUT_ARCHIVE_FAILED:
      BeginStep(json, "failed", event.path);
      JsonKey(json, "message");
      WriteText(json, "Failed to read " + PrintableName(event.path) + ": " + PrintableName(event.error));
      break;
    case INPUT_LOADACS:  // (not asked for: the list is of modules)
      return;
  }
  JsonEndObject(json);
}

const char* KindName(ArchiveKind kind) {
  switch (kind) {
    case ARCHIVE_WAD:
      return "wad";
    case ARCHIVE_ZIP:
      return "zip";
    case ARCHIVE_7Z:
      return "7z";
    case ARCHIVE_NONE:
      break;
  }
  return "none";
}

void ListModules(const char* path, SkarvelWebResult& result) {
  const InputPath input = ResolveInputPath(path);
  TextOut out;
  if (!OpenText(&out, StringSink(&result.output), MAX_RESERVE)) throw std::bad_alloc();
  JsonWriter json{&out};
  JsonBeginObject(json);
  JsonKey(json, "kind");
  const std::string kind = KindName(input.kind);
  JsonString(json, kind.data(), kind.size());
  JsonKey(json, "steps");
  JsonBeginArray(json);
  InputSummary summary;
  if (input.kind != ARCHIVE_NONE) {
    summary = ForEachInputModule(input, InputLimits{}, [&json](const InputEvent& event) { WriteEvent(json, event); });
  }
  JsonEndArray(json);
  // Why there is no module at all, as skarvel says it.
  if (!summary.nothing.empty()) {
    JsonKey(json, "nothing");
    WriteText(json, PrintableName(summary.nothing));
  }
  JsonEndObject(json);
  result.status = FinishText(out) == 0 ? 0 : 1;
}

}  // namespace

// The two calls of the interface, each as one record filled in.
void RunInto(int argc, const char* const* argv, SkarvelWebResult& result) {
  fflush(stdout);
  fflush(stderr);
  clearerr(stdout);
  const Redirection out = Redirect(1);
  const Redirection err = Redirect(2);
  result.status = RunSkarvel(argc, argv);
  fflush(stdout);
  fflush(stderr);
  result.output = Restore(out);
  result.errors = Restore(err);
}

void ListInto(const char* path, SkarvelWebResult& result) {
  try {
    ListModules(path, result);
  } catch (const std::bad_alloc&) {
    result.status = 1;
    result.errors = "Failed to allocate memory: Cannot allocate memory\n";
  }
}

}  // namespace acs

extern "C" {

SkarvelWebResult* skarvel_web_run(int argc, const char* const* argv) {
  auto* result = new (std::nothrow) SkarvelWebResult;
  if (result != nullptr) acs::RunInto(argc, argv, *result);
  return result;
}

SkarvelWebResult* skarvel_web_modules(const char* path) {
  auto* result = new (std::nothrow) SkarvelWebResult;
  if (result != nullptr) acs::ListInto(path, *result);
  return result;
}

int skarvel_web_status(const SkarvelWebResult* result) { return result->status; }
const char* skarvel_web_output(const SkarvelWebResult* result) { return result->output.data(); }
size_t skarvel_web_output_size(const SkarvelWebResult* result) { return result->output.size(); }
const char* skarvel_web_errors(const SkarvelWebResult* result) { return result->errors.data(); }
size_t skarvel_web_errors_size(const SkarvelWebResult* result) { return result->errors.size(); }
void skarvel_web_free(SkarvelWebResult* result) { delete result; }

}  // extern "C"
