// Time and memory grow with the file and the output, and no faster: every
// crafted generator (bench/genbench's and the hostile ones) makes its file
// at two sizes, 1x and 2x, and each tool that reads that kind of file must
// take at most 2.3 times the processor time and 2.3 times the peak memory
// at 2x that it takes at 1x. A search that starts again per entry, a copy
// per reference, or a table of everything the file lists shows up as 4x
// time or as memory that doubles with nothing to show for it.
//
// How the figures are taken, and why these margins:
// - Processor time (user + system) of the tool, from wait4, not wall
//   time: on a loaded machine wall time includes waiting for a processor,
//   which says nothing about the tool.
// - Processor time still varies with the load (shared caches, memory
//   bandwidth, other virtual machines on the host): on this machine, with
//   15 processors and a load of 10 to 25 from other builds and fuzzers, the
//   fastest of five runs of each size gave 2.28x for xxd (as linear as a
//   program gets) and, over fifteen, 2.42x for a linear chunkview dump:
//   a longer run is more likely to be slowed somewhere along its way. So
//   the runs alternate, 1x, 2x, 1x, 2x, ..., 1x, and each 2x run is
//   compared with the mean of the 1x runs just before and after it, made
//   under the same load at about the same moment; the median of these
//   ratios counts, which a run slowed on either side cannot move far.
// - 1x is large enough that a run takes 0.1 s or more where the tool does
//   real work per byte (well above the millisecond of start-up), and both
//   sizes are past the last-level cache (32 MiB here) where the tool holds
//   the whole file, so that the 2x run does not pay for misses the 1x run
//   never had.
// - A linear tool takes just under 2x (start-up is the same at both
//   sizes), a few per cent more where its numbers get longer with the
//   file (offsets of nine digits instead of eight); 2.3x leaves room for
//   that and for what noise survives the pairing, while anything quadratic
//   takes 4x. Where a check fails anyway, up to two more rounds of five
//   are taken and the median of all of them decides: a burst of load
//   cannot fail the check, and a real 4x cannot pass it.
// - Runs whose 1x time is under 0.05 s (skarvel passes over a case table
//   without reading it, and does not look at names nothing uses) are held
//   to 2.3 x 0.05 s at 2x instead: such a tool stays fast, and a ratio of
//   two milliseconds is noise.
// - Peak memory is held the same way, with 8 MiB as the floor (a tool
//   that needs a few MiB whatever the file, as skarvel does, may vary by
//   a buffer).
//
// Tools built with AddressSanitizer are not measured: their time and
// memory are the sanitizer's (shadow memory, quarantine).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/hostile/hostilefiles.h"
#include "tests/support/measure.h"
#include "tests/support/runtool.h"

namespace acs {

namespace {

constexpr int64_t MIB = int64_t{1} << 20;
constexpr double MARGIN = COST_MARGIN;
constexpr int RUNS = 5;
constexpr int ROUNDS = 3;

enum Tools { SKARVEL = 1, CHUNKVIEW = 2, BOTH = 3 };

struct ComplexityCase {
  const char* name;
  int tools;
  // Writes the file at `scale` (1 or 2) to `path`.
  std::function<void(int scale, const std::string& path)> make;
};

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::function<void(int, const std::string&)> Genbench(const char* kind, const char* encoding, int64_t n) {
  return [=](int scale, const std::string& path) {
    const RunResult r = RunTool(GENBENCH_EXE, {kind, encoding, std::to_string(n * scale), path});
    if (r.status != 0) throw std::runtime_error("genbench failed: " + r.err);
  };
}

std::function<void(int, const std::string&)> Tail(TailKind kind, int64_t chunks, int64_t tail) {
  return [=](int scale, const std::string& path) { WriteBytes(path, TailFile(kind, chunks * scale, tail * scale)); };
}

std::vector<ComplexityCase> Cases() {
  return {
      {"genbench_imported_big", BOTH, Genbench("imported", "big", 1000000)},
      {"genbench_imported_small", BOTH, Genbench("imported", "small", 1000000)},
      {"genbench_zerochunks", BOTH, Genbench("zerochunks", "big", 4000000)},
      {"genbench_pushbytes", BOTH, Genbench("pushbytes", "big", 16000000)},
      {"genbench_casetable_big", BOTH, Genbench("casetable", "big", 8000000)},
      {"genbench_casetable_small", BOTH, Genbench("casetable", "small", 8000000)},
      {"genbench_namelists", BOTH, Genbench("namelists", "big", 1000000)},
      // chunkview's dumps of names and strings into one unterminated tail
      // (skarvel reads no direct-form file).
      {"tail_fnam", CHUNKVIEW, Tail(TAIL_FNAM, 1048576, 16 * MIB)},
      {"tail_mexp", CHUNKVIEW, Tail(TAIL_MEXP, 1048576, 16 * MIB)},
      {"tail_strl", CHUNKVIEW, Tail(TAIL_STRL, 699051, 16 * MIB)},
      {"tail_stre", CHUNKVIEW, Tail(TAIL_STRE, 65536, 32 * MIB)},
      // Functions sharing one name of 100,000 bytes: the output is
      // functions x name, so 2x doubles the functions.
      {"shared_name", BOTH,
       [](int scale, const std::string& path) { WriteBytes(path, SharedNameFile(int64_t{5000} * scale, 100000)); }},
      {"distinct_zero_chunks", BOTH,
       [](int scale, const std::string& path) { WriteBytes(path, DistinctZeroChunksFile(int64_t{4000000} * scale)); }},
      {"unused_names", BOTH,
       [](int scale, const std::string& path) { WriteBytes(path, UnusedNamesFile(int64_t{4000000} * scale)); }},
      // The name count's shape at 2^24 + 1 and 2^25 + 1 names (sparse).
      {"name_count", BOTH,
       [](int scale, const std::string& path) {
         WriteSparseFile(path, HugeNameCountFile((int64_t{1} << 24) * scale + 1));
       }},
      // A WAD whose directory names one lump again and again: read and
      // parsed once, listed under every entry (1 MiB x 1000 entries, a
      // parse of a step per 8 bytes; 16 MiB x 250 for chunkview, which
      // holds the lump whole).
      {"wad_repeated_lump", SKARVEL,
       [](int scale, const std::string& path) {
         WriteSparseFile(path, RepeatedLumpWad(MIB * scale, int64_t{1000} * scale, false));
       }},
      {"wad_repeated_big_lump", BOTH,
       [](int scale, const std::string& path) {
         WriteSparseFile(path, RepeatedLumpWad(16 * MIB * scale, int64_t{250} * scale, true));
       }},
      // The same lump named with a size 8 bytes larger each time: the lumps
      // read are bounded by twice the WAD, the rest refused one line each.
      {"wad_growing_lump", SKARVEL,
       [](int scale, const std::string& path) {
         WriteSparseFile(path, GrowingLumpWad(MIB * scale, int64_t{1000} * scale, false));
       }},
      {"wad_growing_big_lump", BOTH,
       [](int scale, const std::string& path) {
         WriteSparseFile(path, GrowingLumpWad(16 * MIB * scale, int64_t{250} * scale, true));
       }},
      // A directory of 2^23 and 2^24 markers (128 and 256 MiB, sparse):
      // walked in blocks, nothing of it kept.
      {"wad_markers", BOTH,
       [](int scale, const std::string& path) {
         WriteSparseFile(path, MarkerDirectoryWad((int64_t{1} << 23) * scale));
       }},
      // One long name: 128 MiB and 256 MiB of data.
      {"long_name", BOTH,
       [](int scale, const std::string& path) {
         if (!WriteLongNameFile(path, 128 * MIB * scale)) throw std::runtime_error("cannot write " + path);
       }},
  };
}

void CheckTool(const char* tool, const std::string& program, const std::string& small, const std::string& large) {
  SCOPED_TRACE(tool);
  MeasureOptions options;
  options.timeout = 120;
  options.keep_head = 0;
  options.keep_tail = 0;
  const ScaledCost cost = MeasureScaledInRounds({program, {small}}, {program, {large}}, RUNS, ROUNDS, options);
  ASSERT_TRUE(cost.consistent) << "a run ended differently from the first, or ran past 120 s";
  EXPECT_EQ(cost.status[0], cost.status[1]);
  const auto mib = [](int64_t bytes) { return static_cast<double>(bytes) / static_cast<double>(MIB); };
  std::printf("    %-9s cpu %7.3f s -> %7.3f s (median ratio %.2fx of %zu), peak %7.1f MiB -> %7.1f MiB (%.2fx)\n",
              tool, cost.cpu[0], cost.cpu[1], MedianRatio(cost), cost.ratios.size(), mib(cost.peak_rss[0]),
              mib(cost.peak_rss[1]),
              static_cast<double>(cost.peak_rss[1]) / static_cast<double>(std::max<int64_t>(cost.peak_rss[0], 1)));
  EXPECT_TRUE(TimeWithinMargin(cost)) << "median ratio " << MedianRatio(cost) << " against " << MARGIN
                                      << "; processor time " << cost.cpu[0] << " s at 1x, " << cost.cpu[1]
                                      << " s at 2x (fastest runs)";
  EXPECT_TRUE(MemoryWithinMargin(cost))
      << "peak memory " << cost.peak_rss[0] << " bytes at 1x, " << cost.peak_rss[1] << " bytes at 2x";
}

void RunCase(const char* name) {
  if (TOOLS_UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "time and memory under AddressSanitizer are the sanitizer's";
  for (const ComplexityCase& c : Cases()) {
    if (std::string(c.name) != name) continue;
    const ScopedPath small(std::string(c.name) + "-1x");
    const ScopedPath large(std::string(c.name) + "-2x");
    c.make(1, small.path);
    c.make(2, large.path);
    if (c.tools & SKARVEL) CheckTool("skarvel", SKARVEL_EXE, small.path, large.path);
    if (c.tools & CHUNKVIEW) CheckTool("chunkview", CHUNKVIEW_EXE, small.path, large.path);
    return;
  }
  FAIL() << "no case " << name;
}

// One test per generator, so that each is a case of its own in CTest.
#define COMPLEXITY_TEST(name) \
  TEST(Complexity, name) { RunCase(#name); }

COMPLEXITY_TEST(genbench_imported_big)
COMPLEXITY_TEST(genbench_imported_small)
COMPLEXITY_TEST(genbench_zerochunks)
COMPLEXITY_TEST(genbench_pushbytes)
COMPLEXITY_TEST(genbench_casetable_big)
COMPLEXITY_TEST(genbench_casetable_small)
COMPLEXITY_TEST(genbench_namelists)
COMPLEXITY_TEST(tail_fnam)
COMPLEXITY_TEST(tail_mexp)
COMPLEXITY_TEST(tail_strl)
COMPLEXITY_TEST(tail_stre)
COMPLEXITY_TEST(shared_name)
COMPLEXITY_TEST(distinct_zero_chunks)
COMPLEXITY_TEST(unused_names)
COMPLEXITY_TEST(name_count)
COMPLEXITY_TEST(long_name)
COMPLEXITY_TEST(wad_repeated_lump)
COMPLEXITY_TEST(wad_repeated_big_lump)
COMPLEXITY_TEST(wad_growing_lump)
COMPLEXITY_TEST(wad_growing_big_lump)
COMPLEXITY_TEST(wad_markers)

}  // namespace

}  // namespace acs
