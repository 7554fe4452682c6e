// Writes one of the hostile inputs of tests/hostile to a file, for
// measuring the tools on it by hand or reproducing a test's input:
//
//   genhostile wrapwalk <output>             chunk walk past 2^32 (2 GiB sparse)
//   genhostile tail <fnam|mexp|strl|stre> <chunks> <tail bytes> <output>
//   genhostile sharedname <functions> <name bytes> <output>
//   genhostile longname <name bytes> <output>   (the name is real data)
//   genhostile hugecount <output>            FNAM count 0x20000001 (2 GiB sparse)
//   genhostile unusednames <count> <output>
//   genhostile zerochunks <count> <output>   chunks of size 0, distinct ids
//   genhostile module <output>               a small module
//   genhostile describe <description> <output> [bytes]
//                                            the file a large-input fuzz
//                                            description expands to (its
//                                            first `bytes` bytes: chunkview's
//                                            fuzz target views 16777216), and
//                                            the options its mode byte picks
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "format/chunks.h"
#include "tests/hostile/hostilefiles.h"
#include "fuzz/largefile.h"

namespace acs {

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: genhostile wrapwalk|hugecount|module <output>\n"
               "       genhostile tail fnam|mexp|strl|stre <chunks> <tail bytes> <output>\n"
               "       genhostile sharedname <functions> <name bytes> <output>\n"
               "       genhostile longname <name bytes> <output>\n"
               "       genhostile unusednames|zerochunks <count> <output>\n"
               "       genhostile describe <description> <output> [bytes]\n");
  return 2;
}

bool ParseCount(const char* text, int64_t& value) {
  char* end = nullptr;
  const long long n = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || n < 0) return false;
  value = n;
  return true;
}

// Expands a fuzz description into a file (sparse), cut at `limit` bytes
// when it is not negative, and prints the arguments each tool's large
// fuzz target gives for its mode byte.
void Describe(const std::string& description, const std::string& output, int64_t limit) {
  std::ifstream in(description, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LargeFile file = ExpandDescription(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (limit >= 0 && file.size > limit) {
    file.size = limit;
    while (!file.pages.empty() && file.pages.rbegin()->first * LARGE_PAGE >= limit) {
      file.pages.erase(std::prev(file.pages.end()));
    }
  }
  const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || !WriteLargeFile(fd, file) || close(fd) != 0) throw std::runtime_error("cannot write " + output);
  const int pick = file.mode / 3 % NUM_CHUNK_KINDS;
  const char* kind = pick < NUM_CHUNK_KINDS - 1 ? chunk_kinds[pick].name : "SNAM";
  const char* modes[] = {"", "-l ", "-c "};
  const LargeWork work = EstimateWork(file, int64_t{16} << 20);
  std::string arguments;
  for (const std::string& argument : SkarvelModeArguments(file.mode)) arguments += " " + argument;
  std::printf("size %lld, data %lld bytes; skarvel mode %d%s; chunkview %s%s; items %lld, whole-body instructions "
              "%lld, output bounds: skarvel %lld, chunkview %lld\n",
              static_cast<long long>(file.size), static_cast<long long>(LargeDataBytes(file)), file.mode % 4,
              arguments.c_str(), modes[file.mode % 3], file.mode % 3 == 2 ? kind : "", static_cast<long long>(work.items),
              static_cast<long long>(WholeBodyInstructions(file)), static_cast<long long>(work.skarvel), static_cast<long long>(work.chunkview));
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

}  // namespace acs

int main(int argc, char** argv) {
  using namespace acs;
  if (argc < 3) return Usage();
  const std::string kind = argv[1];
  const std::string output = argv[argc - 1];
  int64_t a = 0;
  int64_t b = 0;
  try {
    if (kind == "wrapwalk" && argc == 3) {
      WriteSparseFile(output, WrappingWalkFile());
    } else if (kind == "hugecount" && argc == 3) {
      WriteSparseFile(output, HugeNameCountFile());
    } else if (kind == "describe" && (argc == 4 || argc == 5)) {
      int64_t limit = -1;
      if (argc == 5 && !ParseCount(argv[4], limit)) return Usage();
      Describe(argv[2], argv[3], limit);
    } else if (kind == "module" && argc == 3) {
      WriteBytes(output, SmallModule());
    } else if (kind == "tail" && argc == 6 && ParseCount(argv[3], a) && ParseCount(argv[4], b)) {
      const std::string which = argv[2];
      TailKind tail = TAIL_FNAM;
      if (which == "mexp") {
        tail = TAIL_MEXP;
      } else if (which == "strl") {
        tail = TAIL_STRL;
      } else if (which == "stre") {
        tail = TAIL_STRE;
      } else if (which != "fnam") {
        return Usage();
      }
      WriteBytes(output, TailFile(tail, a, b));
    } else if (kind == "sharedname" && argc == 5 && ParseCount(argv[2], a) && ParseCount(argv[3], b)) {
      WriteBytes(output, SharedNameFile(a, b));
    } else if (kind == "longname" && argc == 4 && ParseCount(argv[2], a)) {
      if (!WriteLongNameFile(output, a)) throw std::runtime_error("cannot write " + output);
    } else if (kind == "unusednames" && argc == 4 && ParseCount(argv[2], a)) {
      WriteBytes(output, UnusedNamesFile(a));
    } else if (kind == "zerochunks" && argc == 4 && ParseCount(argv[2], a)) {
      WriteBytes(output, DistinctZeroChunksFile(a));
    } else {
      return Usage();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "genhostile: %s\n", e.what());
    return 1;
  }
  return 0;
}
