// The manual pages: groff finds nothing to warn about, man renders them for
// an 80-column terminal, and they keep up with the project's version and
// with the format tables that the tools print from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "format/chunks.h"
#include "tests/package/packagesupport.h"
#include "tests/support/runtool.h"

namespace acs {

namespace {

// The page as man shows it, in plain ASCII and 80 columns.
RunResult RenderPage(const std::string& path) {
  setenv("LC_ALL", "C", 1);
  setenv("MANWIDTH", "80", 1);
  unsetenv("MAN_KEEP_FORMATTING");
  return RunTool(MAN_PROGRAM, {"-l", path});
}

// The words of a rendered page, punctuation stripped off their ends.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    const size_t first = word.find_first_not_of(",.;:()[]\"");
    const size_t last = word.find_last_not_of(",.;:()[]\"");
    if (first != std::string::npos) words.push_back(word.substr(first, last - first + 1));
  }
  return words;
}

bool HasWord(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The page as man shows it on a terminal wide enough that no line wraps.
RunResult RenderUnwrapped(const std::string& path) {
  setenv("LC_ALL", "C", 1);
  setenv("MANWIDTH", "400", 1);
  unsetenv("MAN_KEEP_FORMATTING");
  return RunTool(MAN_PROGRAM, {"-l", path});
}

// The rendered lines from the heading `section` to the next heading.
std::vector<std::string> SectionLines(const std::string& page, const std::string& section) {
  const std::vector<std::string> lines = SplitLines(page);
  std::vector<std::string> inside;
  const auto at = std::find(lines.begin(), lines.end(), section);
  for (auto line = at == lines.end() ? at : at + 1; line != lines.end(); ++line) {
    if (!line->empty() && (*line)[0] != ' ') break;
    inside.push_back(*line);
  }
  return inside;
}

// The option names that begin `line` ("-h, --help", "--script N|NAME" gives
// -h, --help and --script), words that begin with a dash up to the first
// that does not.
std::vector<std::string> LeadingOptions(const std::string& line) {
  std::vector<std::string> names;
  std::istringstream words(line);
  for (std::string word; words >> word;) {
    if (word.empty() || word[0] != '-') break;
    if (word.back() == ',') word.pop_back();
    names.push_back(word);
  }
  return names;
}

// The forms of the command line that a usage text gives: a line that
// begins with "Usage: " or with the program's name begins one, an indented
// line goes on with it, and any other line ends them.
std::vector<std::vector<std::string>> UsageForms(const std::string& usage, const std::string& program) {
  std::vector<std::vector<std::string>> forms;
  for (std::string line : SplitLines(usage)) {
    if (StartsWith(line, "Usage: ")) line = line.substr(7);
    const std::vector<std::string> words = Words(line);
    if (!words.empty() && words[0] == program) {
      forms.push_back(words);
    } else if (!forms.empty() && !words.empty() && line[0] == ' ') {
      forms.back().insert(forms.back().end(), words.begin(), words.end());
    } else {
      break;
    }
  }
  return forms;
}

// The synopsis is the usage text the tool prints: each form, word for word
// (skarvel without arguments prints "Usage: skarvel ...", chunkview its
// usage text, the program name first).
TEST(ManPage, SynopsisIsTheUsageText) {
  if (!HaveProgram(MAN_PROGRAM, "man")) return;
  for (const BuiltTool& tool : BUILT_TOOLS) {
    SCOPED_TRACE(tool.name);
    const RunResult page = RenderUnwrapped(ManPageSource(tool.name));
    std::vector<std::vector<std::string>> synopsis;
    for (const std::string& line : SectionLines(page.out, "SYNOPSIS")) {
      if (!Words(line).empty()) synopsis.push_back(Words(line));
    }
    ASSERT_FALSE(synopsis.empty());
    const RunResult usage = RunTool(tool.exe, {}, tool.name);
    EXPECT_EQ(synopsis, UsageForms(usage.out, tool.name)) << usage.out;
  }
}

// --help lists the options that the page's OPTIONS section describes, no
// more and no fewer.
TEST(ManPage, HelpListsTheOptionsOfThePage) {
  if (!HaveProgram(MAN_PROGRAM, "man")) return;
  for (const BuiltTool& tool : BUILT_TOOLS) {
    SCOPED_TRACE(tool.name);
    std::vector<std::string> in_help;
    for (const std::string& line : SplitLines(RunTool(tool.exe, {"--help"}, tool.name).out)) {
      if (!StartsWith(line, "  -")) continue;
      for (const std::string& name : LeadingOptions(line)) in_help.push_back(name);
    }
    std::vector<std::string> in_page;
    for (const std::string& line : SectionLines(RenderUnwrapped(ManPageSource(tool.name)).out, "OPTIONS")) {
      if (!StartsWith(line, "       -")) continue;
      for (const std::string& name : LeadingOptions(line)) in_page.push_back(name);
    }
    for (auto* names : {&in_help, &in_page}) {
      std::sort(names->begin(), names->end());
      names->erase(std::unique(names->begin(), names->end()), names->end());
    }
    EXPECT_FALSE(in_help.empty());
    EXPECT_EQ(in_help, in_page);
  }
}

TEST(ManPage, GroffReportsNoWarning) {
  if (!HaveProgram(GROFF_PROGRAM, "groff")) return;
  for (const char* command : COMMANDS) {
    SCOPED_TRACE(command);
    const RunResult result = RunTool(GROFF_PROGRAM, {"-man", "-ww", "-z", ManPageSource(command)});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
  }
}

// Every page has the sections a user looks for, and nothing runs past the
// right edge of the terminal (the examples are printed as they are, so a
// long example line would).
TEST(ManPage, RendersWithManWithinEightyColumns) {
  if (!HaveProgram(MAN_PROGRAM, "man")) return;
  const char* const sections[] = {"NAME",         "SYNOPSIS",    "DESCRIPTION",
                                  "OUTPUT",       "EXIT STATUS", "DIAGNOSTICS",
                                  "BROKEN FILES", "EXAMPLES",    "SEE ALSO"};
  for (const char* command : COMMANDS) {
    SCOPED_TRACE(command);
    const RunResult result = RenderPage(ManPageSource(command));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> lines = SplitLines(result.out);
    for (const char* section : sections) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), section), lines.end()) << section;
    }
    const auto name = std::find(lines.begin(), lines.end(), "NAME");
    ASSERT_NE(name, lines.end());
    ASSERT_NE(name + 1, lines.end());
    EXPECT_TRUE(StartsWith(name[1], "       " + std::string(command) + " - ")) << name[1];
    for (const std::string& line : lines) {
      EXPECT_LE(line.size(), 80u) << line;
    }
  }
}

TEST(ManPage, TitleCarriesTheProjectVersion) {
  for (const char* command : COMMANDS) {
    SCOPED_TRACE(command);
    std::string upper = command;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::vector<std::string> lines = SplitLines(ReadWholeFile(ManPageSource(command)));
    const auto title = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return StartsWith(l, ".TH "); });
    ASSERT_NE(title, lines.end());
    EXPECT_TRUE(StartsWith(*title, ".TH " + upper + " 1 ")) << *title;
    EXPECT_NE(title->find("\"skarvel " PROJECT_VERSION_TEXT "\""), std::string::npos) << *title;
  }
}

// chunkview's page lists the kinds that -c accepts and the script types that
// the SPTR dump prints: the same names as the tables chunkview uses.
TEST(ManPage, ChunkviewNamesEveryChunkKindAndScriptType) {
  if (!HaveProgram(MAN_PROGRAM, "man")) return;
  const RunResult result = RenderPage(ManPageSource("chunkview"));
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> words = Words(result.out);
  for (const ChunkKindRow* row = chunk_kinds; row->name != nullptr; row++) {
    EXPECT_TRUE(HasWord(words, row->name)) << row->name;
  }
  for (const char* name : script_type_names) {
    if (name != nullptr) {
      EXPECT_TRUE(HasWord(words, name)) << name;
    }
  }
}

// The text of a line of an example block: the few escapes the pages use
// there, turned back into the characters they print.
std::string Unescape(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); i++) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      out += line[i];
      continue;
    }
    const char next = line[++i];
    if (next == '-') {
      out += '-';
    } else if (next == 'e') {
      out += '\\';
    } else if (next != '&') {
      ADD_FAILURE() << "escape \\" << next << " in an example line: " << line;
    }
  }
  return out;
}

struct ExampleBlock {
  std::vector<std::string> command; // the words after "$ "
  std::vector<std::string> lines;   // what the page says it prints; "..." skips lines
};

// The example blocks of a page (.EX to .EE) whose first line is a command
// line, "$ " and the command; the other blocks show no output to check.
std::vector<ExampleBlock> ExampleBlocks(const std::string& page) {
  std::vector<ExampleBlock> blocks;
  bool in_block = false;
  bool with_command = false;
  for (const std::string& raw : SplitLines(page)) {
    if (raw == ".EX" || raw == ".EE") {
      in_block = raw == ".EX";
      with_command = false;
      continue;
    }
    if (!in_block || StartsWith(raw, ".")) continue; // text outside, or a request such as .ta
    if (with_command) {
      blocks.back().lines.push_back(Unescape(raw));
    } else if (StartsWith(raw, "$ ")) {
      ExampleBlock block;
      std::istringstream words(Unescape(raw.substr(2)));
      for (std::string w; words >> w;) block.command.push_back(w);
      blocks.push_back(block);
      with_command = true;
    } else {
      in_block = false; // a block that starts with anything else is not checked
    }
  }
  return blocks;
}

// Whether `lines` (with "..." standing for any run of lines, also none) is
// exactly `output`.
bool MatchesWithGaps(const std::vector<std::string>& lines,
                     const std::vector<std::string>& output) {
  std::vector<std::vector<std::string>> segments(1);
  for (const std::string& line : lines) {
    if (line == "...") {
      segments.emplace_back();
    } else {
      segments.back().push_back(line);
    }
  }
  const auto matches_at = [&](const std::vector<std::string>& segment, size_t at) {
    return at + segment.size() <= output.size() &&
           std::equal(segment.begin(), segment.end(), output.begin() + static_cast<long>(at));
  };
  if (segments.size() == 1) return segments[0] == output;
  if (!matches_at(segments.front(), 0)) return false;
  size_t cursor = segments.front().size();
  for (size_t i = 1; i + 1 < segments.size(); i++) {
    while (cursor <= output.size() && !matches_at(segments[i], cursor)) cursor++;
    if (cursor > output.size()) return false;
    cursor += segments[i].size();
  }
  const std::vector<std::string>& last = segments.back();
  return output.size() >= cursor + last.size() && matches_at(last, output.size() - last.size());
}

std::vector<std::string> WithoutTrailingBlankLines(std::vector<std::string> lines) {
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Each example that shows a command and its output is what the tool prints
// for the bundled example files.
TEST(ManPage, ExamplesShowWhatTheToolsPrint) {
  for (const char* command : COMMANDS) {
    SCOPED_TRACE(command);
    const std::vector<ExampleBlock> blocks = ExampleBlocks(ReadWholeFile(ManPageSource(command)));
    EXPECT_FALSE(blocks.empty()) << "the page shows what its command prints";
    for (const ExampleBlock& block : blocks) {
      ASSERT_FALSE(block.command.empty());
      std::string shown;
      for (const std::string& w : block.command) shown += w + " ";
      SCOPED_TRACE(shown);
      const auto tool =
          std::find_if(std::begin(BUILT_TOOLS), std::end(BUILT_TOOLS),
                       [&](const BuiltTool& t) { return block.command[0] == t.name; });
      ASSERT_NE(tool, std::end(BUILT_TOOLS)) << "an example runs one of the tools";
      std::vector<std::string> args;
      const std::vector<std::string> examples = ExampleNames();
      for (size_t i = 1; i < block.command.size(); i++) {
        const std::string& w = block.command[i];
        const bool is_example = std::find(examples.begin(), examples.end(), w) != examples.end();
        args.push_back(is_example ? std::string(EXAMPLES_DIR) + "/" + w : w);
      }
      const RunResult result = RunTool(tool->exe, args, tool->name);
      const std::vector<std::string> output = WithoutTrailingBlankLines(SplitLines(result.out));
      EXPECT_TRUE(MatchesWithGaps(WithoutTrailingBlankLines(block.lines), output))
          << "the page shows:\n"
          << testing::PrintToString(block.lines) << "\nthe tool prints:\n"
          << result.out;
    }
  }
}

} // namespace

}  // namespace acs
