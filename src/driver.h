// The listing driver: the command line, the header line and braces of every
// function and script, and the order of the whole run.
#pragma once

extern int unnamedcount;  // the number of the next script numbered -1 without a name

void PrintFunctions();
void PrintScripts();
void PrintArgumentDeclaration(int argcount);

// The whole program: `skarvel <input> [output]`. Returns the exit status;
// failures end the process through Fail.
int RunSkarvel(int argc, char** argv);

// Forgets the streams, the model and the decoded body, so that one process
// can disassemble many inputs (with `failhook` set to leave failed runs).
void ResetSkarvel();
