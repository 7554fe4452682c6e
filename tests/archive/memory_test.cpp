// Memory of the module iterator: members are read one at a time into one
// reused buffer, so walking 200 modules takes no more than walking one.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/archive/archivebuild.h"
#include "writer/objwriter.h"
#include "format/pcodes.h"
#include "tests/support/runtool.h"
#include "tests/support/testbytes.h"

namespace acs {

namespace {

// Peak resident memory in KiB of `program path`, run to its end with its
// output thrown away.
long PeakKib(const std::string& program, const std::string& path) {
  fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    execl(program.c_str(), program.c_str(), path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return -1;
  }
  return usage.ru_maxrss;
}

// A module of about `size` bytes: one script whose body is PUSHNUMBER and
// DROP pairs, numbered so that no two modules are alike.
std::string ModuleOfSize(int number, size_t size) {
  CodeWriter code;
  const int body = Here(code);
  for (int value = 0; code.bytes.size() < size; value++) {
    EmitWords(code, PCD_PUSHNUMBER, {number * 100000 + value});
    EmitWords(code, PCD_DROP, {});
  }
  EmitWords(code, PCD_TERMINATE, {});
  return Indirect({Chunk("SPTR", ScriptEntry8(number, 0, 0, body))}, code.bytes);
}

TEST(ModuleMemory, TwoHundredModulesTakeWhatOneTakes) {
  constexpr size_t MODULE_SIZE = size_t{256} * 1024;
  for (ArchiveFormat format : {FORMAT_ZIP, FORMAT_7Z}) {
    std::vector<ArchiveMember> members;
    for (int i = 0; i < 200; i++) {
      members.push_back({"acs/module" + std::to_string(i) + ".o", ModuleOfSize(i, MODULE_SIZE)});
    }
    // The fastest LZMA level keeps the test quick; the decoder's memory
    // follows the level's dictionary (1 MiB here, 8 MiB at the default level).
    const char* options = format == FORMAT_7Z ? "7zip:compression-level=1" : nullptr;
    const std::string many = WriteScratchFile("many.pk", BuildArchive(format, members, options));
    members.resize(1);
    const std::string one = WriteScratchFile("one.pk", BuildArchive(format, members, options));
    const long peak_one = PeakKib(MODULEWALK_EXE, one);
    const long peak_many = PeakKib(MODULEWALK_EXE, many);
    ASSERT_GT(peak_one, 0);
    ASSERT_GT(peak_many, 0);
    RecordProperty(format == FORMAT_ZIP ? "pk3_200_peak_kib" : "pk7_200_peak_kib",
                   std::to_string(peak_many));
    printf("%s: peak %ld KiB for 1 module, %ld KiB for 200 modules of %zu KiB\n",
           format == FORMAT_ZIP ? "PK3" : "PK7", peak_one, peak_many, MODULE_SIZE / 1024);
    // One module's buffer more at most (the module buffer may grow once more
    // when a later module is larger), nothing per module.
    EXPECT_LT(peak_many, peak_one + static_cast<long>(MODULE_SIZE / 1024) + 1024);
  }
}

}  // namespace

}  // namespace acs
