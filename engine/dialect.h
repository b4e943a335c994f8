#pragma once

namespace morvel {

// The two program families read the parameter file differently and hold some
// fields in different widths; the keystream inside the limits is the same.
//  - Window: decimal numbers taken modulo 2^32, 32-bit fields.
//  - Tools:  decimal, octal (leading 0) and hexadecimal (0x) numbers up to
//            65535, 16-bit fields, key length at most 65535.
enum class Dialect { Window, Tools };

}  // namespace morvel
