#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "byte_stream.h"
#include "morvel_cipher.h"

namespace morvel::tools {

// Pelvane's crypt file: the clear length in a ten-character size field
// (decimal, left-aligned, blank-padded), then the cipher bytes as base64
// groups, a short last group completed with zero bytes.
inline constexpr std::size_t sizeFieldWidth = 10;
inline constexpr std::uint64_t largestClearSize = 9'999'999'999;

// A crypt file whose byte count cannot be read, or input that ends early.
class MalformedInput : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The size field for a clear file of `clearSize` bytes (at most largestClearSize).
std::string formatSizeField(std::uint64_t clearSize);

// The byte count in the first ten characters of `field` (fewer when it is
// shorter): whitespace skipped, then decimal digits up to the first other
// character. Empty when no digit stands where the count starts.
std::optional<std::uint64_t> parseSizeField(std::string_view field);

// Encrypts exactly `clearSize` bytes from `read` into the crypt-file form;
// throws MalformedInput when the input ends before them.
void encodeMimeStream(MorvelCipher& cipher, std::uint64_t clearSize, const ReadBytes& read,
                      const WriteBytes& write);

// What decrypting a crypt file wrote against what its size field states.
struct DecodedCount {
    std::uint64_t stated;   // the size field's byte count
    std::uint64_t written;  // fewer than stated when the body holds fewer bytes
};

// Decrypts a crypt file: the groups that the byte count needs are decoded,
// carriage returns and line feeds among them skipped (a mail-wrapped file
// decrypts exactly), each group drawing three keystream bytes; the output is
// cut to the count, or is every decoded byte when the count is larger. What
// follows the needed groups is not looked at. Throws MalformedInput, naming the
// file offset, for a file shorter than the size field, one without a byte
// count, a needed group holding any other character, or a file that ends
// inside a needed group. Memory stays bounded whatever the input's length.
DecodedCount decodeMimeStream(MorvelCipher& cipher, const ReadBytes& read, const WriteBytes& write);

// The tool's two directions on files; failures are ToolErrors naming the
// file, and leave the output as it was. Decrypting returns a warning for a
// crypt file whose body holds fewer bytes than its size field states (a
// file cut short): every byte it holds is written all the same.
void encodeMimeFile(MorvelCipher& cipher, const std::string& clearName,
                    const std::string& cryptName);
std::optional<std::string> decodeMimeFile(MorvelCipher& cipher, const std::string& clearName,
                                          const std::string& cryptName);

}  // namespace morvel::tools
