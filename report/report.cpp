/*
 * Writes the one-line diagnostics that the programs print on standard error, and builds the
 * wording for parameter and key-file problems. Every message passes through escapeControlBytes
 * before it is written, and each line is flushed at once. The builders return a string or an empty
 * optional, and the caller decides whether it goes to failure or to warning.
 */
#include "report.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "shown_text.h"

namespace morvel::report {

namespace {

void writeLine(std::string_view program, std::string_view infix, std::string_view message) {
    // A message stays one line, and a file name cannot drive the terminal.
    const std::string line = escapeControlBytes(message);
    // The %.*s form takes its length as an int, so program and infix need not be NUL-terminated.
    // The escaped message is a std::string and is printed with %s.
    std::fprintf(stderr, "%.*s: %.*s%s\n", static_cast<int>(program.size()), program.data(),
                 static_cast<int>(infix.size()), infix.data(), line.c_str());
    // Flushed line by line, so each message is out before the program does anything else.
    std::fflush(stderr);
}

// Adds plain single quotes with no escaping; control bytes in the name are escaped later, in
// writeLine.
std::string quoted(const std::string& fileName) {
    return "'" + fileName + "'";
}

}  // namespace

void failure(std::string_view program, std::string_view message) {
    writeLine(program, "", message);
}

void warning(std::string_view program, std::string_view message) {
    writeLine(program, "warning: ", message);
}

std::string parameterSource(const ParameterReading& reading) {
    // An empty file name means the built-in set was used.
    if (reading.fileName.empty()) return "built-in parameter set";
    return "parameter file " + quoted(reading.fileName);
}

std::string unusableParameters(const ParameterReading& reading, const ParameterError& error) {
    std::string message = "unusable " + parameterSource(reading) + ": " + error.what();
    // A stop reason takes precedence. The note about the missing keyword is added only when no
    // stop was recorded and the set came from a file.
    if (reading.stop) {
        message += "; " + describe(reading.stop);
    } else if (!reading.fileName.empty() && !reading.lengthsGiven) {
        // A misspelt keyword is an ignored word: say that the lengths never came.
        message += "; the file has no keyword 'lengths'";
    }
    return message;
}

std::optional<std::string> parameterWarning(const ParameterReading& reading) {
    // No stop means the reading ran to its end, so there is nothing to warn about.
    if (!reading.stop) return std::nullopt;
    return parameterSource(reading) + ": " + describe(reading.stop);
}

std::optional<std::string> keyFileWarning(const KeyMaterial& material) {
    const KeyFileReport& file = material.keyFile;
    if (file.fileName.empty()) return std::nullopt;
    const std::string subject = "key file " + quoted(file.fileName) + " (MORVELKEY) ";
    std::string message;
    // The checks run in order, and the first that applies chooses the message: open error, then
    // read error, then a short file, then a key that adds nothing.
    if (file.openError != 0) {
        message = subject + "cannot be opened: " + std::strerror(file.openError);
    } else if (file.readError != 0) {
        message = subject + "cannot be read: " + std::strerror(file.readError);
    } else if (file.bytesRead < file.bytesNeeded) {
        // Example: 40 bytes read of 354 needed gives "holds only 40 of the 354 non-whitespace
        // bytes a complete key needs".
        message = subject + "holds only " + std::to_string(file.bytesRead) + " of the " +
                  std::to_string(file.bytesNeeded) + " non-whitespace bytes a complete key needs";
    } else if (material.addsNothing()) {
        message = subject +
                  "cancels itself: every key byte equals the key-block byte it is combined with";
    } else {
        return std::nullopt;
    }
    // Checked again so that an open, read or length failure whose bytes still add nothing also
    // states the consequence.
    if (material.addsNothing()) message += "; the keystream is the same as with no key file";
    return message;
}

}  // namespace morvel::report
