#pragma once

namespace morvel {

// The six bytes that separate words and are skipped between material bytes,
// base64 groups and count digits, in every program: space, tab, line feed,
// vertical tab, form feed and carriage return. Takes a byte value 0..255 or a
// plain char; EOF and other negative values are not space.
constexpr bool isTextSpace(int c) {
    return c == 0x20 || (c >= 0x09 && c <= 0x0D);
}

}  // namespace morvel
