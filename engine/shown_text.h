#pragma once

#include <string>
#include <string_view>

namespace morvel {

// `text` with every control byte (0x00-0x1F, 0x7F) written as \xNN, so that
// a message built from it stays one line and cannot drive a terminal.
std::string escapeControlBytes(std::string_view text);

}  // namespace morvel
