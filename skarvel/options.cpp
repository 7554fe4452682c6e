/*
 * Turns the argument vector into flags, value lists and file names, and builds the usage and help
 * texts from the same option table, so a new row shows up in all three. The scan stops at the
 * first help, version or faulty argument and says which in its outcome.
 */
#include "skarvel/options.h"

#include <cstring>

namespace acs {

namespace {

// The row of `arg`; for an option that takes a value, also "--name=value",
// with *value set to the text after "=".
const OptionRow* FindOption(const char* arg, const char** value) {
  *value = nullptr;
  for (const OptionRow& row : skarvel_options) {
    if ((row.short_name != nullptr && std::strcmp(arg, row.short_name) == 0) ||
        std::strcmp(arg, row.long_name) == 0) {
      return &row;
    }
    const size_t n = std::strlen(row.long_name);
    // The prefix must be followed directly by "=": "--script=5" matches with value "5",
    // "--scripts=5" does not. A flag such as "--json=1" finds no row and counts as unknown.
    if (row.values != nullptr && std::strncmp(arg, row.long_name, n) == 0 && arg[n] == '=') {
      *value = arg + n + 1;
      return &row;
    }
  }
  return nullptr;
}

// "--script" or "-h, --help", with the value's name after an option that
// takes one.
std::string OptionNames(const OptionRow& row) {
  std::string names = row.short_name != nullptr ? std::string(row.short_name) + ", " : std::string();
  names += row.long_name;
  if (row.value_name != nullptr) names = names + " " + row.value_name;
  return names;
}

}  // namespace

// The result keeps pointers into argv rather than copies, so argv must outlive it.
ScannedArguments ScanSkarvelArguments(int argc, const char* const* argv) {
  ScannedArguments scanned;
  bool options_ended = false;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    // An empty argument also lands here as a file name, as does a second "--".
    if (options_ended || arg[0] != '-' || arg[1] == '\0') {
      // After "--", "-" is the file of that name, not standard input.
      scanned.files.push_back(options_ended && std::strcmp(arg, "-") == 0 ? "./-" : arg);
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      options_ended = true;
      continue;
    }
    const char* value = nullptr;
    const OptionRow* row = FindOption(arg, &value);
    if (row == nullptr) {
      scanned.outcome = SCAN_UNKNOWN;
      scanned.unknown = arg;
      return scanned;
    }
    if (row->values != nullptr) {
      // Only a missing argument fails: "--script=" gives an empty but non-null value, which is
      // accepted.
      if (value == nullptr && i + 1 == argc) {
        scanned.outcome = SCAN_NO_VALUE;
        scanned.unknown = arg;
        return scanned;
      }
      (scanned.options.*(row->values)).push_back(value != nullptr ? value : argv[++i]);
      continue;
    }
    // A row without a value list must have its flag set, or this would go through a null member
    // pointer.
    scanned.options.*(row->flag) = true;
    // Tested right after each flag, so order decides: "-h --bogus" shows the help, "--bogus -h"
    // reports the unknown option.
    if (scanned.options.help) {
      scanned.outcome = SCAN_HELP;
      return scanned;
    }
    if (scanned.options.version) {
      scanned.outcome = SCAN_VERSION;
      return scanned;
    }
  }
  return scanned;
}

std::string UsageText() {
  // The listing's form, every option but --check wrapped within 80 columns
  // under the first, then the check's form, which takes several inputs.
  constexpr size_t WIDTH = 80;
  const std::string head = "Usage: skarvel";
  const std::string indent(head.size() + 1, ' ');
  std::string text = head;
  size_t column = head.size();
  auto add = [&](const std::string& word) {
    // The 1 is the blank before the word: at column 70 a word of 9 characters ends exactly at 80,
    // one of 10 wraps.
    if (column + 1 + word.size() > WIDTH) {
      text += "\n" + indent + word;
      column = indent.size() + word.size();
    } else {
      text += " " + word;
      column += 1 + word.size();
    }
  };
  for (const OptionRow& row : skarvel_options) {
    if (row.flag == &SkarvelOptions::check) continue;
    // Option and value name are added as one word, so "[--script N|NAME]" is never split across
    // lines.
    std::string word = "[";
    word += row.short_name != nullptr ? row.short_name : row.long_name;
    if (row.value_name != nullptr) word = word + " " + row.value_name;
    add(word + "]");
  }
  add("[--] <input> [output]");
  return text + "\n       skarvel --check [--json] [--] <input>...\n";
}

std::string HelpText() {
  std::string text = UsageText();
  text +=
      "Lists the functions and scripts of a compiled ACS object file (Hexen, direct\n"
      "or indirect form): the format and the chunk list on standard output, then the\n"
      "listing into [output], or after them on standard output. The input may also\n"
      "be a WAD, PK3 or PK7 archive (every module in it) or ARCHIVE:MEMBER (one\n"
      "module, or the modules under a member); \"-\" is standard input. With --check,\n"
      "every file name is an input, and all of them are checked together as one mod.\n"
      "\n"
      "Options:\n";
  constexpr size_t COLUMN = 17;  // where the help texts begin; longer names take one blank
  auto row = [&](const std::string& names, const char* help) {
    std::string line = "  " + names;
    // "  -h, --help" is 12 characters and gets 5 blanks; "  --script N|NAME" is already 17 and
    // gets one, so its help text starts a column later.
    line.append(line.size() < COLUMN ? COLUMN - line.size() : 1, ' ');
    text += line + help + "\n";
  };
  for (const OptionRow& option : skarvel_options) row(OptionNames(option), option.help_text);
  // Written by hand because "--" has no table row; the scan handles it itself.
  row("--", "end of the options: every later argument is a file name");
  return text;
}

}  // namespace acs
