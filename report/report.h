#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "morvel_cipher.h"

// What the four programs say on standard error: one line each, starting with
// the program's name, worded here so that every program says the same thing
// the same way.
namespace morvel::report {

// Running out of memory, wherever it happens.
inline constexpr const char* notEnoughMemory = "not enough memory";

// Writes "<program>: <message>" on standard error: the run failed.
void failure(std::string_view program, std::string_view message);
// Writes "<program>: warning: <message>" on standard error: the run goes on.
void warning(std::string_view program, std::string_view message);

// "parameter file 'my.par'", or "built-in parameter set".
std::string parameterSource(const ParameterReading& reading);

// A parameter set outside the limits, with where its reading stopped early:
// "unusable parameter file 'my.par': lengths[1] = 0: a register needs at least
// one cell; reading stopped at line 2, word '23,' as lengths[1]: not a number".
// A file read to its end without the keyword "lengths" says so instead.
std::string unusableParameters(const ParameterReading& reading, const ParameterError& error);

// A usable parameter set whose file was not read to its end:
// "parameter file 'my.par': reading stopped at line 5, word '100000' as prerun:
// more than 65535". Nothing when the reading ran to the end.
std::optional<std::string> parameterWarning(const ParameterReading& reading);

// A key file named by MORVELKEY that does not give the key the user meant:
// it cannot be opened or read, it is short, or it adds nothing to the
// keystream. Nothing when MORVELKEY is unset or empty, or the key is complete.
std::optional<std::string> keyFileWarning(const KeyMaterial& material);

}  // namespace morvel::report
