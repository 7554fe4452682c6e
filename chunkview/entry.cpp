#include "entry.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "chunkdump.h"
#include "container.h"
#include "image.h"
#include "output.h"

namespace {

// The largest file whose size fits the int32 sizes and offsets of the image.
constexpr int64_t MAX_FILE_SIZE = INT32_MAX;

// "-- %s (%d)\n": the id prints up to its first zero byte.
void PrintChunkLine(const ChunkView& view) {
  char* p = Reserve(64);
  p = FormatLiteral(p, "-- ");
  p = FormatText(p, view.id, strnlen(view.id, 4));
  *p++ = ' ';
  *p++ = '(';
  p = FormatInt(p, view.chunksize);
  *p++ = ')';
  *p++ = '\n';
  Commit(p);
}

int RunArguments(int argc, const char* const* argv) {
  ViewerOptions options;
  const int status = ScanArguments(argc, argv, &options);
  if (status >= 0) return status;
  std::unique_ptr<unsigned char[]> buffer;
  int32_t size = 0;
  if (ReadObjectFile(options.filename, &buffer, &size) != 0) return 1;
  return ViewImage(buffer.get(), size, options);
}

}  // namespace

int ScanArguments(int argc, const char* const* argv, ViewerOptions* options) {
  if (argc <= 1) {
    const char* program = argc >= 1 && argv[0] != nullptr ? argv[0] : "chunkview";
    Printf("%s [options] <object-file>\nOptions:\n  -c <chunk>    View selected chunk\n"
           "  -l            List chunks in object file\n",
           program);
    return 1;
  }
  for (int i = 1;; i++) {
    if (i >= argc) {
      Print("error: missing object file\n");
      return 1;
    }
    const char* arg = argv[i];
    if (arg[0] != '-') {
      options->filename = arg;
      return -1;
    }
    // Only the letter after the dash counts: -list is -l, -chunk is -c.
    switch (arg[1]) {
      case 'c':
        if (i + 1 >= argc) {
          Print("error: missing chunk to view\n");
          return 1;
        }
        options->chunkname = argv[++i];
        break;
      case 'l':
        options->list = true;
        break;
      default:
        Printf("error: unknown option: %c\n", arg[1]);
        return 1;
    }
  }
}

int ReadObjectFile(const char* path, std::unique_ptr<unsigned char[]>* buffer, int32_t* size) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    Printf("error: failed to open file: %s\n", path);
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
    Printf("error: failed to read file: %s\n", path);
    status = 1;
  } else if (length > MAX_FILE_SIZE) {
    Printf("error: file too large: %s (%lld bytes; at most %lld can be viewed)\n", path,
           static_cast<long long>(length), static_cast<long long>(MAX_FILE_SIZE));
    status = 1;
  } else {
    std::rewind(file);
    const auto n = static_cast<size_t>(length);
    buffer->reset(new (std::nothrow) unsigned char[n > 0 ? n : 1]);
    if (*buffer == nullptr) {
      Printf("error: not enough memory to read file: %s (%lld bytes)\n", path,
             static_cast<long long>(length));
      status = 1;
    } else if (std::fread(buffer->get(), 1, n, file) != n) {
      Printf("error: failed to read file: %s\n", path);
      buffer->reset();
      status = 1;
    } else {
      *size = static_cast<int32_t>(length);
    }
  }
  std::fclose(file);
  return status;
}

int ViewImage(const unsigned char* data, int32_t size, const ViewerOptions& options) {
  const ObjectImage image = RecognizeImage(data, size);
  if (image.format == 0) {
    Print("error: unsupported format\n");
    return 1;
  }
  Printf("format: %s%s\n", image.format == FORMAT_ZDOOMBIG ? "ACSE" : "ACSe",
         image.indirect ? " (indirect)" : "");
  // -l wins over -c, whatever their order; the name is then not looked up.
  ChunkKind wanted = CHUNK_UNSUPPORTED;
  if (!options.list && options.chunkname != nullptr) {
    wanted = LookupChunkKind(options.chunkname);
    if (wanted == CHUNK_UNSUPPORTED) {
      Printf("error: unsupported chunk: %s\n", options.chunkname);
      return 1;
    }
  }
  bool dumped = false;
  // The walk ends only at the end of the file, at a header that does not
  // fit in it, or at a size that would not move it forward.
  int64_t p = image.chunkstart;
  while (p < image.filesize) {
    if (!InImage(image, p, CHUNK_HEADER_SIZE)) {
      PrintCut(p);
      break;
    }
    ChunkView view;
    ReadChunkView(&view, data + p);
    if (options.list) {
      PrintChunkLine(view);
    } else if (wanted == CHUNK_UNSUPPORTED || view.kind == wanted) {
      PrintChunkLine(view);
      DumpChunk(image, view);
      dumped = true;
    }
    const int64_t next = p + CHUNK_HEADER_SIZE + view.chunksize;
    if (next <= p) {
      PrintStalledWalk(p, view.chunksize);
      break;
    }
    p = next;
  }
  if (wanted != CHUNK_UNSUPPORTED && !dumped) {
    Printf("error: `%s` chunk not found\n", options.chunkname);
    return 1;
  }
  return 0;
}

int RunChunkview(int argc, const char* const* argv) {
  OutputToDescriptor(1);
  int status = RunArguments(argc, argv);
  const int error = FinishOutput();
  if (error != 0) {
    std::fprintf(stderr, "error: failed to write output: %s\n", std::strerror(error));
    status = 1;
  }
  return status;
}
