// The README's tour of the example files stays true: every command it shows
// is run with the built tools on the built examples, and what the README
// shows under it must be what the tool prints on standard output, byte for
// byte, with status 0 and nothing on standard error. A shown line
// "[... N lines left out ...]" stands for exactly N lines of the output; a
// last shown line "[exit status N]" says the command ends with status N
// (skarvel --check on a broken mod).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/package/packagesupport.h"
#include "tests/support/runtool.h"

namespace acs {

namespace {

const char* const TOUR_BEGIN = "<!-- tour:begin -->";
const char* const TOUR_END = "<!-- tour:end -->";

std::string Readme() { return ReadWholeFile(std::string(SOURCE_DIR) + "/README.md"); }

// One command of the tour and the lines the README shows under it.
struct TourCommand {
  size_t line = 0;  // README line of the "$ " line, counted from 1
  std::string text; // the command as shown, without "$ "
  std::vector<std::string> shown;
};

// The index of the line that is exactly `marker`, or lines.size().
size_t FindLine(const std::vector<std::string>& lines, const std::string& marker) {
  return static_cast<size_t>(std::find(lines.begin(), lines.end(), marker) - lines.begin());
}

// The commands of the tour, from its fenced blocks: every block says what it
// holds, and a "console" block is commands, each on a "$ " line, with the
// output shown under it. Other blocks (ACS source, shell setup) are text.
std::vector<TourCommand> ParseTour(const std::vector<std::string>& lines,
                                   std::vector<std::string>* problems) {
  std::vector<TourCommand> commands;
  const size_t begin = FindLine(lines, TOUR_BEGIN);
  const size_t end = FindLine(lines, TOUR_END);
  if (begin >= end || end == lines.size()) {
    problems->push_back("the README has no tour between the lines " + std::string(TOUR_BEGIN) +
                        " and " + TOUR_END);
    return commands;
  }
  bool in_block = false;
  bool console = false;
  size_t block_start = 0;
  for (size_t i = begin + 1; i < end; i++) {
    const std::string& line = lines[i];
    const std::string where = "README line " + std::to_string(i + 1) + ": ";
    if (StartsWith(line, "```")) {
      if (in_block) {
        in_block = line != "```";
        if (in_block) problems->push_back(where + "a fence inside a block: " + line);
        continue;
      }
      in_block = true;
      block_start = i;
      const std::string kind = line.substr(3);
      console = kind == "console";
      if (kind.empty()) {
        problems->push_back(where + "a block of the tour without its kind (\"console\" for "
                                    "commands and their output)");
      }
      continue;
    }
    if (!in_block || !console) continue;
    if (StartsWith(line, "$ ")) {
      commands.push_back({i + 1, line.substr(2), {}});
    } else if (commands.empty() || commands.back().line <= block_start) {
      problems->push_back(where + "a console block that does not begin with a \"$ \" line");
    } else {
      commands.back().shown.push_back(line);
    }
  }
  if (in_block) {
    problems->push_back("README line " + std::to_string(block_start + 1) +
                        ": a block that the tour does not close");
  }
  return commands;
}

// Whether `line` is the mark of a command's exit status, "[exit status N]"
// with N from 1 to 255, and which.
bool ExitStatusMark(const std::string& line, int* status) {
  const std::string prefix = "[exit status ";
  if (!StartsWith(line, prefix) || line.size() < prefix.size() + 2 || line.back() != ']') return false;
  const std::string digits = line.substr(prefix.size(), line.size() - prefix.size() - 1);
  if (digits.empty() || digits.size() > 3 || digits[0] == '0' ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *status = std::stoi(digits);
  return *status <= 255;
}

// Whether `line` is the mark for left-out lines, and how many it stands for.
bool LeftOutCount(const std::string& line, size_t* count) {
  const std::string prefix = "[... ";
  const std::string suffix = " left out ...]";
  if (!StartsWith(line, prefix) || line.size() < prefix.size() + suffix.size() ||
      line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  const std::string middle =
      line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
  const size_t digits = middle.find_first_not_of("0123456789");
  if (digits == 0 || digits > 9 || digits == std::string::npos || middle[0] == '0') return false;
  *count = std::stoul(middle.substr(0, digits));
  return middle.substr(digits) == (*count == 1 ? " line" : " lines");
}

// What is wrong with `shown` as the output `out`; empty when it is exactly
// that output.
std::string CompareShown(const std::vector<std::string>& shown, const std::string& out) {
  if (!out.empty() && out.back() != '\n') return "the output does not end with a line feed";
  const std::vector<std::string> lines = SplitLines(out);
  size_t at = 0;
  for (size_t i = 0; i < shown.size(); i++) {
    const std::string which = "shown line " + std::to_string(i + 1) + " ";
    size_t count = 0;
    if (LeftOutCount(shown[i], &count)) {
      if (at + count > lines.size()) {
        return which + "leaves out " + std::to_string(count) + " lines, but only " +
               std::to_string(lines.size() - at) + " are left";
      }
      at += count;
      continue;
    }
    if (at == lines.size()) return which + "lies past the end of the output: " + shown[i];
    if (shown[i] != lines[at]) {
      return which + "is\n  " + testing::PrintToString(shown[i]) + "\nbut the tool prints\n  " +
             testing::PrintToString(lines[at]);
    }
    at++;
  }
  if (at < lines.size()) {
    return "the output goes on after the last shown line with " +
           testing::PrintToString(lines[at]);
  }
  return "";
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Everything that is wrong with the tour of `readme`: one entry per fault,
// empty when every command prints what the tour shows and every example
// file is shown through both tools.
std::vector<std::string> CheckTour(const std::string& readme) {
  std::vector<std::string> problems;
  const std::vector<TourCommand> commands = ParseTour(SplitLines(readme), &problems);
  const std::vector<std::string> examples = ExampleNames();
  std::vector<std::string> covered; // "tool file"
  for (const TourCommand& command : commands) {
    const std::string where = "README line " + std::to_string(command.line) + ": $ " +
                              command.text + ": ";
    // A command may end in one pipe into jq (the JSON queries); the tool's
    // part before it is checked as every other command is.
    std::string tool_part = command.text;
    std::string query;
    const size_t bar = tool_part.find(" | ");
    if (bar != std::string::npos) {
      query = tool_part.substr(bar + 3);
      tool_part.resize(bar);
      if (query.rfind("jq ", 0) != 0) {
        problems.push_back(where + "a command of the tour pipes only into jq");
        continue;
      }
    }
    const std::vector<std::string> words = Words(tool_part);
    if (words.size() < 2) {
      problems.push_back(where + "a command is a tool and its arguments, the last an example file");
      continue;
    }
    const auto tool = std::find_if(std::begin(BUILT_TOOLS), std::end(BUILT_TOOLS),
                                   [&](const BuiltTool& t) { return words[0] == t.name; });
    if (tool == std::end(BUILT_TOOLS)) {
      problems.push_back(where + "the tour runs only skarvel and chunkview");
      continue;
    }
    const std::string& file = words.back();
    if (std::find(examples.begin(), examples.end(), file) == examples.end()) {
      problems.push_back(where + "the command does not end with an example file");
      continue;
    }
    covered.push_back(std::string(tool->name) + " " + file);
    // In the examples directory, as the tour says: the paths an archive's
    // modules are shown by begin with the file's name as given.
    std::vector<std::string> args = {"-c", "cd \"$1\" && shift && exec -a \"$1\" \"${@:2}\"",
                                     "bash", EXAMPLES_DIR, tool->name, tool->exe};
    if (!query.empty()) {
      args = {"-c", "set -o pipefail; cd \"$1\" && shift && \"$@\" | " + query, "bash",
              EXAMPLES_DIR, tool->exe};
    }
    args.insert(args.end(), words.begin() + 1, words.end());
    const RunResult result = RunTool(BASH_PROGRAM, args);
    std::vector<std::string> shown = command.shown;
    int status = 0;
    if (!shown.empty() && ExitStatusMark(shown.back(), &status)) shown.pop_back();
    if (result.status != status) {
      problems.push_back(where + "ends with status " + std::to_string(result.status) + ", not " +
                         std::to_string(status));
    }
    if (!result.err.empty()) problems.push_back(where + "writes to standard error: " + result.err);
    const std::string difference = CompareShown(shown, result.out);
    if (!difference.empty()) {
      problems.push_back(where + difference + "\nthe whole output:\n" + result.out);
    }
  }
  for (const std::string& file : examples) {
    for (const BuiltTool& tool : BUILT_TOOLS) {
      const std::string pair = std::string(tool.name) + " " + file;
      if (std::find(covered.begin(), covered.end(), pair) == covered.end()) {
        problems.push_back("the tour does not show what " + std::string(tool.name) +
                           " prints for " + file);
      }
    }
  }
  return problems;
}

std::string Report(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& p : problems) text += p + "\n";
  return text;
}

TEST(Tour, ShowsWhatTheToolsPrintForEveryExample) {
  const std::vector<std::string> problems = CheckTour(Readme());
  EXPECT_TRUE(problems.empty()) << Report(problems);
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

using Lines = std::vector<std::string>;

// A small fault put into one README line. `apply` breaks line i and returns
// true, or returns false when line i is not one it applies to.
struct Fault {
  const char* name;
  bool (*apply)(Lines* lines, size_t i);
};

const Fault FAULTS[] = {
    {"blank_added_to_an_output_line",
     [](Lines* l, size_t i) {
       if (i == 0 || !StartsWith((*l)[i - 1], "$ ")) return false;
       (*l)[i] += " ";
       return true;
     }},
    {"tab_shown_as_a_blank",
     [](Lines* l, size_t i) {
       const size_t tab = (*l)[i].find('\t');
       if (tab == std::string::npos) return false;
       (*l)[i][tab] = ' ';
       return true;
     }},
    {"exit_status_not_shown",
     [](Lines* l, size_t i) {
       int status = 0;
       if (!ExitStatusMark((*l)[i], &status)) return false;
       l->erase(l->begin() + static_cast<long>(i));
       return true;
     }},
    {"one_line_more_left_out",
     [](Lines* l, size_t i) {
       size_t n = 0;
       if (!LeftOutCount((*l)[i], &n)) return false;
       (*l)[i] = "[... " + std::to_string(n + 1) + " lines left out ...]";
       return true;
     }},
    // The line before the second command of a block ends the first one's
    // output.
    {"last_output_line_lost",
     [](Lines* l, size_t i) {
       if (i == 0 || !StartsWith((*l)[i], "$ ") || StartsWith((*l)[i - 1], "```")) return false;
       l->erase(l->begin() + static_cast<long>(i) - 1);
       return true;
     }},
};

// The check itself: a tour wrong in a single line, however small the fault,
// does not pass.
TEST(Tour, CheckCatchesABrokenLine) {
  const Lines lines = SplitLines(Readme());
  ASSERT_TRUE(CheckTour(JoinLines(lines)).empty())
      << "the tour is out of date (see Tour.ShowsWhatTheToolsPrintForEveryExample)";
  const size_t begin = FindLine(lines, TOUR_BEGIN);
  const size_t end = FindLine(lines, TOUR_END);
  for (const Fault& fault : FAULTS) {
    SCOPED_TRACE(fault.name);
    Lines broken = lines;
    size_t at = begin;
    while (at < end && !fault.apply(&broken, at)) at++;
    ASSERT_LT(at, end) << "the tour has no line this fault applies to";
    EXPECT_FALSE(CheckTour(JoinLines(broken)).empty()) << "README line " << at + 1;
  }
}

} // namespace

}  // namespace acs
