// The program model: the detected format, the chunks, the scripts and the
// functions of the object file, loaded once by ReadProgram and only read
// afterwards. While it loads, the loader reports the format and every chunk
// it meets on standard output.
#pragma once

#include <map>
#include <string>
#include <vector>

struct Chunk {
  std::string name;  // the four id characters
  int size = 0;      // the size field: number of data bytes
  int offset = 0;    // file position of the first data byte
};

struct Script {
  std::string name;  // from SNAM; empty when it has none
  int number = 0;    // -1 marks a script known by name
  int type = 0;
  int argcount = 0;
  int codeoffset = 0;
};

struct Function {
  std::string name;  // from FNAM; empty when it has none
  int codeoffset = 0;
  int argcount = 0;
  int varcount = 0;
  int hasreturnvalue = 0;
};

extern int acsformat;  // an acs_format_t
// (`struct Chunk` names the record where a function of the same name is in
// scope, as in the tests, which also use the object writer's Chunk.)
extern std::map<std::string, struct Chunk> chunks;
extern std::vector<Script> allscripts;
extern std::vector<Function> functions;
// Set when the input does not begin with "ACS": nothing was loaded, and the
// run ends with status 1 once the (empty) listing is written.
extern bool notacsfile;

void ReadProgram();
void ReadZDoomACS();
void ReadHexenACS();
void ReadChunks();
void ReadNumberedScripts();
void ReadNamedScripts();
void ReadFunctions();
// Reads the name list whose chunk data begins at `baseoffset`. Every name is
// read (a name that runs into the end of the file fails the run), but only
// the first `keep` are returned: the others would be dropped by every caller.
std::vector<std::string> ReadStringList(int baseoffset, size_t keep);
std::string ReadString();

// Forgets the model.
void ResetProgram();
