#pragma once

#include <array>
#include <functional>
#include <string_view>

#include "morvel_cipher.h"

namespace morvel::tools {

// Exit status of a run that failed, the same in all three tools and distinct
// from each tool's usage and run statuses.
inline constexpr int failureStatus = 2;

// What sets one tool's front end apart from the others.
struct ToolProfile {
    const char* name;                  // as users type it; starts every message
    std::array<const char*, 5> usage;  // printUsage's lines
    int minimumArgc;                   // fewer arguments print the usage
    int usageStatus;
    int runStatus;
    // Whether standard output carries the result (linwode) or only the
    // progress line, whose loss must not stop the work (pelvane, quorrin).
    bool printsResult;
};

// The tool's transformation, handed a cipher standing at keystream byte 0.
using Transformation = std::function<void(MorvelCipher& cipher, const KeyMaterial& keyMaterial,
                                          bool encrypting, char** argv)>;

// A whole run: constructs the cipher state (reading MORVELPAR), prints the usage
// when arguments are missing, else "Please wait . . ." (a failure to write it
// is a failure only when the tool prints its result), checks the parameter
// set, loads the key material (MORVELKEY), sets up the key, repositions to
// byte 0 and transforms. A parameter file not read to its end and a key file
// that does not give a key of its own are warned about on standard error; the
// run goes on. A failure prints one line on standard error and returns
// failureStatus.
int runTool(const ToolProfile& profile, int argc, char** argv, const Transformation& transform);

// Only the mode argument's second character counts: "e" encrypts, anything
// else (a shorter argument too) decrypts.
bool isEncryptMode(const char* modeArgument);

// Writes the usage lines.
void printUsage(const ToolProfile& profile);

// Writes one line and its line feed to standard output; a failed write is a ToolError.
void writeLine(std::string_view text);

}  // namespace morvel::tools
