#include "pcodes.h"

#include <array>

namespace {

// The columns that the checks and the viewer's table below read; the
// mnemonics go straight into pcode_names.
struct PcodeRow {
  const char* viewername;
  int numargs;
};

constexpr PcodeRow pcoderows[NUM_PCODES] = {
#define PCODE(number, enumname, mnemonic, viewername, numargs) {viewername, numargs},
#include "pcodes.def"
#undef PCODE
};

// The rows must come in pcode order, and exactly the first 364 rows carry a
// viewer name: a slip in pcodes.def fails the build instead of a listing.
constexpr bool RowsInOrder() {
  int expected = 0;
#define PCODE(number, enumname, mnemonic, viewername, numargs) \
  if ((number) != expected++) return false;
#include "pcodes.def"
#undef PCODE
  return expected == NUM_PCODES;
}
static_assert(RowsInOrder(), "pcodes.def rows must be numbered 0, 1, 2, ... in order");

constexpr bool ViewerNamesEndAt363() {
  for (int i = 0; i < NUM_PCODES; i++) {
    if ((pcoderows[i].viewername != nullptr) != (i < NUM_VIEWER_PCODES)) return false;
  }
  return true;
}
static_assert(ViewerNamesEndAt363(), "viewer names must cover exactly pcodes 0 to 363");

}  // namespace

const char* const pcode_names[NUM_PCODES] = {
#define PCODE(number, enumname, mnemonic, viewername, numargs) mnemonic,
#include "pcodes.def"
#undef PCODE
};

const int pcode_numargs[NUM_PCODES] = {
#define PCODE(number, enumname, mnemonic, viewername, numargs) numargs,
#include "pcodes.def"
#undef PCODE
};

namespace {

constexpr std::array<PcodeInfo, NUM_VIEWER_PCODES> MakeViewerTable() {
  std::array<PcodeInfo, NUM_VIEWER_PCODES> table{};
  for (int i = 0; i < NUM_VIEWER_PCODES; i++) table[i] = {pcoderows[i].viewername, pcoderows[i].numargs};
  return table;
}

}  // namespace

const std::array<PcodeInfo, NUM_VIEWER_PCODES> viewerpcodes = MakeViewerTable();
