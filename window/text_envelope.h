#pragma once

// The clipboard text envelope: "###", the plain text's byte count left-aligned
// in columns 4 to 13, base64 of the cipher bytes from column 14, "###".

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "morvel_cipher.h"

namespace morvel {

// The largest byte count an envelope may carry, in either direction: 16 MiB.
// That is above the most text a window text area takes, so whatever an area
// could show decodes, while a count no text could fill is refused before
// memory is taken for it.
inline constexpr std::uint32_t maxEnvelopeCount = 16u * 1024u * 1024u;

// A byte count above maxEnvelopeCount, refused before any memory is taken for it.
class EnvelopeCountError : public std::length_error {
  public:
    EnvelopeCountError(std::uint64_t count, const std::string& message);
    std::uint64_t count() const { return count_; }
    static constexpr std::uint32_t limit() { return maxEnvelopeCount; }

  private:
    std::uint64_t count_;
};

// A body that would decode to wrong bytes where the count needs it: a
// character outside the alphabet other than a line break, or a needed group
// of four characters cut short. The message says what and where.
class EnvelopeBodyError : public std::runtime_error {
  public:
    explicit EnvelopeBodyError(const std::string& message);
};

// The envelope of `plainText` (any bytes). Repositions the keystream to byte 0
// first; afterwards the position is 3 * ceil(n / 3). Throws EnvelopeCountError
// when the text is longer than maxEnvelopeCount.
std::string encodeEnvelope(MorvelCipher& cipher, const KeyMaterial& keys,
                           std::string_view plainText);

// The longest text whose envelope takes at most `envelopeSize` bytes: the
// markers and the count field take 16, and every 3 bytes of text 4 more.
std::size_t longestEnvelopedText(std::size_t envelopeSize);

// The text that `envelope` carries: exactly as many bytes as its count states,
// blank-padded when the body ends after fewer whole groups. Carriage returns
// and line feeds among the groups the count needs are skipped, so a
// re-wrapped envelope decodes exactly; what follows those groups is not
// looked at. Repositions the keystream to byte 0 first; afterwards the
// position is 3 * (the groups decoded + the groups of four characters after
// them). Throws EnvelopeCountError, leaving the cipher untouched, when the
// count is above maxEnvelopeCount, and EnvelopeBodyError when the needed
// groups are damaged.
std::string decodeEnvelope(MorvelCipher& cipher, const KeyMaterial& keys,
                           std::string_view envelope);

}  // namespace morvel
