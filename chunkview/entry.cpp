#include "chunkview/entry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "chunkview/archiveview.h"
#include "chunkview/imageview.h"
#include "format/chunks.h"
#include "skarvel_version.h"

namespace acs {

namespace {

// The largest file whose size fits the int32 sizes and offsets of the image.
constexpr int64_t MAX_FILE_SIZE = INT32_MAX;

// "-": standard input, read whole, then viewed as a file of those bytes.
int ViewStandardInput(const ChunkviewOptions& options, TextOut& out) {
  InputPath input;
  std::string error;
  if (!ReadStandardInput(STDIN_FILENO, input, error)) {
    WriteMessage(out, "error: failed to read standard input: ", error.c_str(), "\n");
    return 1;
  }
  if (input.kind != ARCHIVE_NONE) return ViewModules(input, options, out);
  if (static_cast<int64_t>(input.bytes->size()) > MAX_FILE_SIZE) {
    WriteLiteral(out, "error: file too large: - (");
    WriteInt(out, static_cast<int64_t>(input.bytes->size()));
    WriteLiteral(out, " bytes; at most ");
    WriteInt(out, MAX_FILE_SIZE);
    WriteLiteral(out, " can be viewed)\n");
    return 1;
  }
  return ViewImage(reinterpret_cast<const unsigned char*>(input.bytes->data()),
                   static_cast<int32_t>(input.bytes->size()), options, out);
}

int RunArguments(int argc, const char* const* argv, TextOut& out) {
  ChunkviewOptions options;
  const int status = ScanArguments(argc, argv, &options, out);
  if (status >= 0) return status;
  // An archive's modules are viewed one by one; a loose file as it is.
  if (std::strcmp(options.filename, "-") == 0) return ViewStandardInput(options, out);
  const InputPath input = ResolveInputPath(options.filename);
  if (input.kind != ARCHIVE_NONE) return ViewModules(input, options, out);
  std::unique_ptr<unsigned char[]> buffer;
  int32_t size = 0;
  if (ReadObjectFile(options.filename, &buffer, &size, out) != 0) return 1;
  return ViewImage(buffer.get(), size, options, out);
}

}  // namespace

namespace {

void PrintUsage(TextOut& out, const char* program) {
  WriteMessage(out, "", program,
               " [options] <object-file>\nOptions:\n  -c <chunk>    View selected chunk\n"
               "  -l            List chunks in object file\n");
}

// The usage text, a line for each whole-word option, and the chunk kinds
// that -c takes.
void PrintHelp(TextOut& out, const char* program) {
  PrintUsage(out, program);
  constexpr size_t COLUMN = 16;  // where the usage text's descriptions begin
  for (const WordOption& option : chunkview_word_options) {
    const size_t width = 2 + std::strlen(option.short_name) + 2 + std::strlen(option.long_name);
    WriteLiteral(out, "  ");
    WriteText(out, option.short_name);
    WriteLiteral(out, ", ");
    WriteText(out, option.long_name);
    for (size_t column = width; column < COLUMN || column == width; column++) WriteLiteral(out, " ");
    WriteText(out, option.help_text);
    WriteLiteral(out, "\n");
  }
  WriteLiteral(out, "Chunks:");
  for (const ChunkKindRow* row = chunk_kinds; row->name != nullptr; row++) {
    WriteLiteral(out, " ");
    WriteText(out, row->name);
  }
  WriteLiteral(out, "\n");
  WriteLiteral(out,
               "The object file may also be a WAD, PK3 or PK7 archive (every module in it)\n"
               "or ARCHIVE:MEMBER (one module, or the modules under a member); \"-\" is\n"
               "standard input.\n");
}

const WordOption* FindWordOption(const char* arg) {
  for (const WordOption& option : chunkview_word_options) {
    if (std::strcmp(arg, option.short_name) == 0 || std::strcmp(arg, option.long_name) == 0) return &option;
  }
  return nullptr;
}

}  // namespace

int ScanArguments(int argc, const char* const* argv, ChunkviewOptions* options, TextOut& out) {
  const char* program = argc >= 1 && argv[0] != nullptr ? argv[0] : "chunkview";
  if (argc <= 1) {
    PrintUsage(out, program);
    return 1;
  }
  for (int i = 1;; i++) {
    if (i >= argc) {
      WriteLiteral(out, "error: missing object file\n");
      return 1;
    }
    const char* arg = argv[i];
    // "-" alone is standard input; "--" makes the next argument the file,
    // whatever it begins with ("-" then names the file "./-").
    if (arg[0] != '-' || arg[1] == '\0') {
      options->filename = arg;
      return -1;
    }
    if (std::strcmp(arg, "--") == 0) {
      if (i + 1 >= argc) {
        WriteLiteral(out, "error: missing object file\n");
        return 1;
      }
      options->filename = std::strcmp(argv[i + 1], "-") == 0 ? "./-" : argv[i + 1];
      return -1;
    }
    if (const WordOption* option = FindWordOption(arg)) {
      options->*(option->flag) = true;
      if (options->help) {
        PrintHelp(out, program);
        return 0;
      }
      if (options->version) {
        WriteLiteral(out, "chunkview " SKARVEL_VERSION "\n");
        return 0;
      }
      continue;
    }
    // Only the letter after the dash counts: -list is -l, -chunk is -c.
    switch (arg[1]) {
      case 'c':
        if (i + 1 >= argc) {
          WriteLiteral(out, "error: missing chunk to view\n");
          return 1;
        }
        options->chunk_name = argv[++i];
        break;
      case 'l':
        options->list = true;
        break;
      default:
        // The letter as it is, a zero byte included (a lone "-").
        WriteLiteral(out, "error: unknown option: ");
        WriteText(out, &arg[1], 1);
        WriteLiteral(out, "\n");
        return 1;
    }
  }
}

int ReadObjectFile(const char* path, std::unique_ptr<unsigned char[]>* buffer, int32_t* size,
                   TextOut& out) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    WriteMessage(out, "error: failed to open file: ", path, "\n");
    return 1;
  }
  int status = 0;
  off_t length = -1;
  // A directory opens like a file but has no bytes to read (and its end
  // offset means nothing).
  struct stat info {};
  const bool directory = fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode);
  if (!directory && fseeko(file, 0, SEEK_END) == 0) length = ftello(file);
  if (length < 0) {
    WriteMessage(out, "error: failed to read file: ", path, "\n");
    status = 1;
  } else if (length > MAX_FILE_SIZE) {
    WriteMessage(out, "error: file too large: ", path, " (");
    WriteInt(out, length);
    WriteLiteral(out, " bytes; at most ");
    WriteInt(out, MAX_FILE_SIZE);
    WriteLiteral(out, " can be viewed)\n");
    status = 1;
  } else {
    std::rewind(file);
    const auto n = static_cast<size_t>(length);
    buffer->reset(new (std::nothrow) unsigned char[n > 0 ? n : 1]);
    if (*buffer == nullptr) {
      WriteMessage(out, "error: not enough memory to read file: ", path, " (");
      WriteInt(out, length);
      WriteLiteral(out, " bytes)\n");
      status = 1;
    } else if (std::fread(buffer->get(), 1, n, file) != n) {
      WriteMessage(out, "error: failed to read file: ", path, "\n");
      buffer->reset();
      status = 1;
    } else {
      *size = static_cast<int32_t>(length);
    }
  }
  std::fclose(file);
  return status;
}

int RunChunkview(int argc, const char* const* argv) {
  OccupyClosedStandardDescriptors();
  TextOut out;
  if (!OpenText(&out, DescriptorSink(STDOUT_FILENO))) {
    std::fprintf(stderr, "error: failed to write output: %s\n", std::strerror(ENOMEM));
    return 1;
  }
  // A pipe takes the buffer in fewer, larger steps when it can hold all of it.
  RequestPipeBuffer(STDOUT_FILENO, TEXT_BUFFER_SIZE);
  int status = 1;
  try {
    status = RunArguments(argc, argv, out);
  } catch (const std::bad_alloc&) {
    // Where an allocation fails (a member WAD, a directory), the run ends
    // with a message, never an abort.
    WriteMessage(out, "error: failed to allocate memory: ", std::strerror(ENOMEM), "\n");
    status = 1;
  }
  const int error = FinishText(out);
  if (error != 0) {
    std::fprintf(stderr, "error: failed to write output: %s\n", std::strerror(error));
    status = 1;
  }
  return status;
}

}  // namespace acs
