#pragma once

// String rules of the window program's text handling, on std::string:
// positions are 1-based, and reaching past the end lengthens the string with
// blanks. The envelope coder relies on exactly these results.

#include <cstddef>
#include <string>
#include <string_view>

namespace morvel::text {

// The character at a 1-based position. A position past the end first lengthens
// the string with blanks up to that position. Throws std::out_of_range for
// position 0.
char& at(std::string& s, std::size_t position);

// Exactly `count` characters from the 1-based `start` on, followed by `pad`
// when fewer remain (all `pad` when `start` lies past the end). Throws
// std::out_of_range for start 0.
std::string paddedSubString(std::string_view s, std::size_t start, std::size_t count, char pad);

// The characters from the 1-based `start` to the end; empty when `start` lies
// past the end. The result views `s`. Throws std::out_of_range for start 0.
std::string_view subString(std::string_view s, std::size_t start);

// `s` without every leading and every trailing character that is in `set`; a
// string made only of such characters becomes empty. The result views `s`.
std::string_view strip(std::string_view s, std::string_view set);

// The 1-based position of the first `c` in `s`, or 0 when `c` does not occur.
std::size_t indexOf(std::string_view s, char c);

}  // namespace morvel::text
