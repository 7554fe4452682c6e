// The bash completion of both commands, loaded into a plain bash (no
// bash-completion package needed) and asked what it offers for a command
// line, as bash asks it when the user presses Tab.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "format/chunks.h"
#include "tests/package/packagesupport.h"
#include "tests/support/runtool.h"

namespace acs {

namespace {

// Loads the completion script $1, changes to the directory $2 and calls the
// function registered for the command $3 with the words $3... as the command
// line, the cursor at the end of the last word. Prints each candidate on a
// line of its own.
const char* const COMPLETE_DRIVER = R"(
script=$1 dir=$2
shift 2
source "$script" || exit 3
cd "$dir" || exit 4
layout=$(complete -p "$1") || exit 5
func=${layout#*-F }
func=${func%% *}
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
"$func" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
for candidate in "${COMPREPLY[@]}"; do printf '%s\n' "$candidate"; done
)";

std::vector<std::string> Sorted(std::vector<std::string> words) {
  std::sort(words.begin(), words.end());
  return words;
}

struct CompletionCase {
  const char* name;
  std::vector<std::string> words;    // the command line; the last word is being completed
  std::vector<std::string> expected; // what the completion offers, in any order
};

class Completion : public testing::Test {
protected:
  void SetUp() override {
    dir = ScratchDir();
    for (const char* name : {"map01.o", "map two.o", "notes.txt"}) {
      std::ofstream(dir + "/" + name) << "ACS";
    }
    std::filesystem::create_directory(dir + "/mapdir");
  }

  std::vector<std::string> Complete(const std::vector<std::string>& words) {
    const std::string script = std::string(SOURCE_DIR) + "/completion/" + words[0];
    std::vector<std::string> args = {"--norc",   "--noprofile", "-c", COMPLETE_DRIVER,
                                     "complete", script,        dir};
    args.insert(args.end(), words.begin(), words.end());
    const RunResult result = RunTool(BASH_PROGRAM, args);
    EXPECT_EQ(result.status, 0) << "status 3: script does not load, 5: no completion registered";
    EXPECT_EQ(result.err, "");
    return Sorted(SplitLines(result.out));
  }

  void ExpectCompletions(const std::vector<CompletionCase>& cases) {
    for (const CompletionCase& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(Complete(c.words), Sorted(c.expected));
    }
  }

  std::string dir;
};

const std::vector<std::string> FILES = {"map01.o", "map two.o", "mapdir"};

TEST_F(Completion, ChunkviewCompletesTheSeventeenChunkKindsAfterC) {
  if (!HaveProgram(BASH_PROGRAM, "bash")) return;
  std::vector<std::string> kinds;
  for (const ChunkKindRow* row = chunk_kinds; row->name != nullptr; row++)
    kinds.push_back(row->name);
  ASSERT_EQ(kinds.size(), 17u);
  ExpectCompletions({
      {"all_kinds",                    {"chunkview", "-c", ""},        kinds                           },
      {"prefix_in_lower_case",         {"chunkview", "-c", "fu"},      {"FUNC"}                        },
      {"only_second_character_counts",
       {"chunkview", "-chunk", "S"},
       {"SPTR", "SFLG", "SVCT", "STRL", "STRE", "SNAM"}                                                        },
      {"after_list_flag",              {"chunkview", "-l", "-c", "M"}, {"MSTR", "MINI", "MIMP", "MEXP"}},
      {"no_kind_matches",              {"chunkview", "-c", "X"},       {}                              },
  });
}

TEST_F(Completion, ChunkviewCompletesOptionsThenOneFile) {
  if (!HaveProgram(BASH_PROGRAM, "bash")) return;
  ExpectCompletions({
      {"options",                  {"chunkview", "-"},                 {"-c", "-l", "-h", "--help", "-V", "--version"}},
      {"file_first",               {"chunkview", "map"},               FILES       },
      {"file_after_list_flag",     {"chunkview", "-l", "map"},         FILES       },
      {"file_after_chunk_name",    {"chunkview", "-c", "FUNC", "map"}, FILES       },
 // -c takes the next word as its name, even one that looks like an option.
      {"file_after_dash_name",     {"chunkview", "-c", "-l", "map"},   FILES       },
      {"nothing_after_the_file",   {"chunkview", "map01.o", ""},       {}          },
      {"no_option_after_the_file", {"chunkview", "map01.o", "-"},      {}          },
  });
}

TEST_F(Completion, SkarvelCompletesInputAndOutputFiles) {
  if (!HaveProgram(BASH_PROGRAM, "bash")) return;
  ExpectCompletions({
      {"input",             {"skarvel", "map"},                    FILES                                          },
      {"output",            {"skarvel", "map01.o", "no"},          {"notes.txt"}                                  },
      {"every_file",        {"skarvel", ""},                       {"map01.o", "map two.o", "mapdir", "notes.txt"}},
      {"no_third_argument", {"skarvel", "map01.o", "out.txt", ""}, {}                                             },
      {"options",           {"skarvel", "-"},                      {"-h", "--help", "-V", "--version", "--full", "--annotate", "--json", "--source", "--cfg", "--check", "--summary", "--script", "--function", "--"}},
      {"long_options",      {"skarvel", "--"},                     {"--help", "--version", "--full", "--annotate", "--json", "--source", "--cfg", "--check", "--summary", "--script", "--function", "--"}},
      // The word after --script or --function is its value, not a file.
      {"script_value",      {"skarvel", "--script", ""},           {}                                             },
      {"after_a_value",     {"skarvel", "--function", "Open", "map01.o", "no"}, {"notes.txt"}                     },
      {"value_no_file",     {"skarvel", "--script", "1", "a.o", "b.txt", ""}, {}                                  },
      {"options_anywhere",  {"skarvel", "map01.o", "--fu"},        {"--full", "--function"}                       },
      {"files_after_option", {"skarvel", "--full", "map01.o", "no"}, {"notes.txt"}                                },
      {"file_after_dashes", {"skarvel", "--", "-"},                {}                                             },
      {"no_third_file",     {"skarvel", "a.o", "--full", "b.txt", ""}, {}                                         },
      // --check takes every file name as an input, wherever it stands.
      {"check_inputs",      {"skarvel", "--check", "a.o", "b.txt", "map"}, FILES                                  },
      {"check_after_files", {"skarvel", "a.o", "b.txt", "--check", "map"}, FILES                                  },
  });
}

} // namespace

}  // namespace acs
