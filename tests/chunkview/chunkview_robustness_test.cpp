// Damaged files: a valid file cut at every length, with header bytes
// flipped, and with random bytes changed. chunkview runs in process on a
// buffer of exactly the file's size, so AddressSanitizer catches any read
// past it; each run must end with status 0 or 1 and a sane first line.
#include <gtest/gtest.h>

#include <memory>

#include "chunkview/entry.h"
#include "textout/textout.h"
#include "format/pcodes.h"
#include "tests/support/viewcase.h"

namespace acs {

namespace {

// Every chunk kind, code in the file's encoding with the operand shapes that
// carry their own length, and a case table.
std::string RichFile(ObjectForm form, bool compact) {
  CodeWriter c{compact, {}};
  EmitPcode(c, PCD_PUSHBYTES), EmitByte(c, 3), EmitByte(c, 1), EmitByte(c, 2), EmitByte(c, 3);
  EmitPcode(c, PCD_LSPEC2DIRECT), EmitByte(c, 80);
  if (!compact) EmitRaw(c, std::string(3, '\0'));
  EmitInt(c, 1), EmitInt(c, 2);
  EmitPcode(c, PCD_CALLFUNC), EmitByte(c, 1), EmitShort(c, 0);
  if (!compact) EmitRaw(c, std::string(5, '\0'));
  EmitPcode(c, PCD_CASEGOTOSORTED), EmitAlign(c), EmitInt(c, 2), EmitInt(c, 1), EmitInt(c, 8),
      EmitInt(c, 2), EmitInt(c, 16);
  EmitPcode(c, PCD_TERMINATE);
  const int function = Here(c);
  EmitPcode(c, PCD_PUSHNUMBER), EmitInt(c, 7), EmitPcode(c, PCD_RETURNVAL);
  const bool indirect = form == FORM_INDIRECT;
  ObjectLayout layout;
  layout.form = form;
  layout.compact = compact;
  layout.code = c.bytes;
  layout.chunks = {
      Chunk("SPTR", indirect ? ScriptEntry8(1, 1, 0, 8) + ScriptEntry8(2, 0, 1, 8)
                             : ScriptEntry12(1, 1, 0, 8) + ScriptEntry12(2, 0, 1, 8)),
      Chunk("SFLG", Le16(1) + Le16(3)),
      Chunk("SVCT", Le16(1) + Le16(500)),
      Chunk("FUNC", FuncEntry(1, 2, 1, function) + FuncEntry(0, 0, 0, 0)),
      Chunk("FNAM", NameList({"first", "second"})),
      Chunk("STRL", StringTableBytes({"plain", "with \"quote\"\n"}, false)),
      Chunk("STRE", StringTableBytes({"scrambled", ""}, true)),
      Chunk("ARAY", Words({0, 4, 1, 2})),
      Chunk("AINI", Words({0, 1, 2, 3, 4})),
      Chunk("AIMP", Words({1, 2, 3}) + Cstr("imported")),
      Chunk("ASTR", Words({0})),
      Chunk("MSTR", Words({1, 2})),
      Chunk("LOAD", Cstr("lib") + Cstr("other")),
      Chunk("MINI", Words({3, 10, 20})),
      Chunk("MIMP", Words({4}) + Cstr("mapvar")),
      Chunk("MEXP", NameList({"exported"})),
      Chunk("SNAM", NameList({"named"})),
  };
  return BuildObject(layout);
}

const char* const modes[] = {nullptr, "ARAY", "AINI", "AIMP", "ASTR", "MSTR", "LOAD", "FUNC",
                             "FNAM",  "MINI", "MIMP", "MEXP", "SPTR", "SFLG", "SVCT", "STRL",
                             "STRE"};

// Runs chunkview in every mode on a copy of exactly `size` bytes.
void ViewEveryWay(const std::string& bytes, size_t size) {
  std::unique_ptr<unsigned char[]> copy(new unsigned char[size > 0 ? size : 1]);
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size), copy.get());
  for (int list = 0; list < 2; list++) {
    for (const char* mode : modes) {
      if (list == 1 && mode != nullptr) break;
      ChunkviewOptions options;
      options.list = list == 1;
      options.chunk_name = mode;
      std::string out;
      TextOut text;
      ASSERT_TRUE(OpenText(&text, StringSink(&out)));
      const int status = ViewImage(copy.get(), static_cast<int32_t>(size), options, text);
      ASSERT_EQ(FinishText(text), 0);
      ASSERT_TRUE(status == 0 || status == 1) << status;
      if (status == 0 || out.rfind("format: ", 0) == 0) {
        ASSERT_EQ(out.rfind("format: ", 0), 0u) << out.substr(0, 80);
      } else {
        ASSERT_EQ(out, "error: unsupported format\n");
      }
    }
  }
}

struct Sample {
  const char* name;
  std::string bytes;
};

std::vector<Sample> Samples() {
  return {{"direct_big", RichFile(FORM_DIRECT, false)},
          {"direct_small", RichFile(FORM_DIRECT, true)},
          {"indirect_big", RichFile(FORM_INDIRECT, false)},
          {"indirect_small", RichFile(FORM_INDIRECT, true)}};
}

}  // namespace

TEST(Robustness, CutAtEveryLength) {
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.name);
    for (size_t size = 0; size <= sample.bytes.size(); size++) {
      SCOPED_TRACE(size);
      ViewEveryWay(sample.bytes, size);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(Robustness, FlippedHeaderBits) {
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.name);
    // The 8-byte header and, in the indirect form, the first-chunk offset
    // and the marker before the directory.
    std::vector<size_t> positions = {0, 1, 2, 3, 4, 5, 6, 7};
    const size_t directory = static_cast<unsigned char>(sample.bytes[4]) |
                             static_cast<size_t>(static_cast<unsigned char>(sample.bytes[5])) << 8;
    if (sample.bytes[3] == '\0') {
      for (size_t i = directory - 8; i < directory; i++) positions.push_back(i);
    }
    for (size_t position : positions) {
      for (int bit = 0; bit < 8; bit++) {
        SCOPED_TRACE(position * 8 + bit);
        std::string bytes = sample.bytes;
        bytes[position] = static_cast<char>(bytes[position] ^ (1 << bit));
        ViewEveryWay(bytes, bytes.size());
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Random damage anywhere, and chunk sizes set to the values that trouble a
// walk: 0, -1, -8, -9, the largest and the smallest int32.
TEST(Robustness, RandomDamage) {
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  const int64_t sizes[] = {0, -1, -8, -9, 0x7FFFFFFF, -0x7FFFFFFF - 1, 4, 7};
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.name);
    for (int round = 0; round < 300; round++) {
      SCOPED_TRACE(round);
      std::string bytes = sample.bytes;
      const int changes = 1 + static_cast<int>(next() % 4);
      for (int i = 0; i < changes; i++) {
        const size_t at = next() % bytes.size();
        if (next() % 2 == 0 && at + 4 <= bytes.size()) {
          bytes.replace(at, 4, Le32(sizes[next() % 8]));
        } else {
          bytes[at] = static_cast<char>(next());
        }
      }
      ViewEveryWay(bytes, bytes.size());
      if (HasFatalFailure()) return;
    }
  }
}

// The program itself on a few cut files: the same statuses, no signal.
TEST(Robustness, CutFilesThroughTheProgram) {
  const std::string bytes = RichFile(FORM_INDIRECT, true);
  for (size_t size = 0; size <= bytes.size(); size += 23) {
    SCOPED_TRACE(size);
    const std::string path = WriteScratchFile("cut.o", bytes.substr(0, size));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{path}, {"-l", path}, {"-c", "sptr", path}}) {
      const RunResult result = RunChunkview(args);
      EXPECT_TRUE(result.status == 0 || result.status == 1) << result.status;
      EXPECT_EQ(result.err, "");
    }
  }
}

}  // namespace acs
