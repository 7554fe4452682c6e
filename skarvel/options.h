// skarvel's command line: `skarvel [options] [--] <input> [output]`, or
// `skarvel --check [--json] [--] <input>...`.
//
// Options are whole words and may stand anywhere among the file names, as
// GNU tools take them; "--" ends them, so that a file whose name begins with
// "-" can be named; "-" alone is a file name. -h and -V act as soon as they
// are met, and so does the first argument that looks like an option but is
// none. An option is one row of `skarvel_options` and one field of
// SkarvelOptions. An option that takes a value (--script N) takes the next
// argument, whatever it looks like, or the text after "=" (--script=N); it
// may be given more than once, each value kept in order.
#pragma once

#include <string>
#include <vector>

#include "format/limits.h"

namespace acs {

struct SkarvelOptions {
  bool full = false;     // --full: no instruction limit per body
  bool annotate = false;  // --annotate: the listing with what the code means
  bool json = false;      // --json: one JSON document instead of the listing (over --annotate)
  bool source = false;    // --source: the module decompiled into ACS source (with --json: the tree)
  bool cfg = false;       // --cfg: the control-flow graph of every body as Graphviz DOT (over the others)
  bool check = false;     // --check: what breaks the inputs at run time, taken as one mod (over the others)
  bool summary = false;   // --summary: what the module holds, one line per item, no bodies
  // --script N|NAME and --function NAME: only those bodies, in every mode.
  std::vector<const char*> scripts;
  std::vector<const char*> functions;
  bool help = false;     // -h, --help
  bool version = false;  // -V, --version
};

struct OptionRow {
  const char* short_name;  // "-h", or nullptr
  const char* long_name;   // "--help"
  const char* help_text;   // one line for --help
  bool SkarvelOptions::*flag = nullptr;  // a flag, or
  std::vector<const char*> SkarvelOptions::*values = nullptr;  // an option that takes a value
  const char* value_name = nullptr;  // the value in the usage text and the help: "N|NAME"
};

// --full's help text below and the manual page name the listing cap.
static_assert(MAX_BODY_INSTRUCTIONS == 101, "the cap changed: mend --full's help text and the manual");

// In the order the usage text and the help list them.
inline constexpr OptionRow skarvel_options[] = {
    {"-h", "--help", "show this help and exit", &SkarvelOptions::help},
    {"-V", "--version", "show the version and exit", &SkarvelOptions::version},
    {nullptr, "--full", "list every body whole, not only its first 101 instructions",
     &SkarvelOptions::full},
    {nullptr, "--annotate", "add what the code means: labels, cases, names, strings",
     &SkarvelOptions::annotate},
    {nullptr, "--json", "write one JSON document of the module instead of the listing",
     &SkarvelOptions::json},
    {nullptr, "--source", "decompile every body into ACS source (with --json: its tree)",
     &SkarvelOptions::source},
    {nullptr, "--cfg", "write every body's control-flow graph as Graphviz DOT",
     &SkarvelOptions::cfg},
    {nullptr, "--check", "find what breaks the inputs at run time, taken as one mod",
     &SkarvelOptions::check},
    {nullptr, "--summary", "list what the module holds, one line per item, no bodies",
     &SkarvelOptions::summary},
    {nullptr, "--script", "only the scripts of that number or name (repeatable)", nullptr,
     &SkarvelOptions::scripts, "N|NAME"},
    {nullptr, "--function", "only the functions of that name (repeatable)", nullptr,
     &SkarvelOptions::functions, "NAME"},
};

enum ScanOutcome {
  SCAN_RUN,      // `files` holds the file names, in order
  SCAN_HELP,     // -h or --help came first
  SCAN_VERSION,  // -V or --version came first
  SCAN_UNKNOWN,  // `unknown` is the first argument that is no option
  SCAN_NO_VALUE,  // `unknown` is an option that takes a value, last with none
};

struct ScannedArguments {
  ScanOutcome outcome = SCAN_RUN;
  SkarvelOptions options;
  std::vector<const char*> files;
  const char* unknown = nullptr;
};

ScannedArguments ScanSkarvelArguments(int argc, const char* const* argv);

// The two forms of the command line, each line within 80 columns:
//   Usage: skarvel [-h] [-V] [--full] ... [--script N|NAME] ...
//                  [--] <input> [output]
//          skarvel --check [--json] [--] <input>...
std::string UsageText();
// The usage text, what the program does, and one line per option.
std::string HelpText();

}  // namespace acs
