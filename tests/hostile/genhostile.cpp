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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "hostilefiles.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: genhostile wrapwalk|hugecount|module <output>\n"
               "       genhostile tail fnam|mexp|strl|stre <chunks> <tail bytes> <output>\n"
               "       genhostile sharedname <functions> <name bytes> <output>\n"
               "       genhostile longname <name bytes> <output>\n"
               "       genhostile unusednames|zerochunks <count> <output>\n");
  return 2;
}

bool ParseCount(const char* text, int64_t& value) {
  char* end = nullptr;
  const long long n = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || n < 0) return false;
  value = n;
  return true;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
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
