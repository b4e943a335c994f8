#include "permutation.h"

namespace morvel {

// The table is the identity 0..255 shuffled by Fisher-Yates from the top
// (for i = 255 down to 1: j = next() mod (i + 1), exchange t[i] and t[j]),
// where next() is Marsaglia's xorshift32 (x ^= x << 13; x ^= x >> 17;
// x ^= x << 5) started from the seed 0x4D4F5256 ("MORV"). No value is special;
// the rule only makes the constant reproducible.
// clang-format off
const std::array<std::uint8_t, 256> permutationTable = {
    247, 139, 36, 227, 236, 47, 226, 43, 244, 30, 14, 156, 60, 201, 97, 175,
    8, 149, 191, 210, 99, 223, 132, 13, 192, 93, 20, 202, 154, 125, 6, 178,
    88, 148, 116, 133, 12, 167, 61, 136, 0, 158, 26, 186, 53, 110, 45, 80,
    146, 254, 182, 108, 194, 199, 200, 220, 212, 103, 159, 69, 238, 229, 70, 130,
    25, 24, 107, 165, 137, 23, 22, 122, 251, 184, 134, 237, 246, 87, 213, 147,
    49, 232, 50, 95, 83, 176, 27, 253, 102, 124, 75, 206, 241, 9, 152, 117,
    115, 231, 56, 64, 120, 155, 67, 163, 46, 145, 89, 2, 90, 242, 98, 57,
    162, 150, 174, 142, 161, 208, 181, 169, 101, 193, 228, 59, 74, 76, 3, 160,
    189, 113, 187, 233, 111, 104, 112, 68, 224, 29, 214, 41, 255, 15, 215, 248,
    216, 170, 66, 239, 141, 153, 21, 19, 230, 172, 128, 168, 204, 179, 85, 222,
    92, 62, 48, 4, 17, 249, 7, 73, 243, 203, 211, 225, 32, 173, 183, 118,
    34, 151, 82, 31, 234, 71, 190, 129, 105, 94, 138, 1, 10, 166, 91, 250,
    55, 44, 52, 100, 35, 106, 207, 188, 195, 143, 252, 16, 77, 140, 81, 205,
    185, 164, 40, 131, 196, 78, 37, 96, 198, 39, 135, 180, 127, 123, 171, 79,
    114, 11, 219, 209, 177, 109, 217, 86, 119, 197, 63, 235, 58, 245, 18, 28,
    54, 38, 51, 42, 221, 240, 5, 126, 33, 157, 72, 144, 65, 121, 218, 84,
};
// clang-format on

// order[i] = (5 * i + 3) mod 8: an odd multiplier makes the step a permutation
// of the bit numbers, giving 3 0 5 2 7 4 1 6.
std::array<std::uint8_t, 8> initialOrder() {
    std::array<std::uint8_t, 8> order{};
    for (unsigned i = 0; i < 8; ++i) order[i] = static_cast<std::uint8_t>((5 * i + 3) % 8);
    return order;
}

}  // namespace morvel
