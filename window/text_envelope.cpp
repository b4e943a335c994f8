#include "text_envelope.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "text_space.h"
#include "text_string.h"

namespace morvel {

namespace {

constexpr std::string_view marker = "###";
constexpr std::size_t countColumns = 10;
constexpr std::size_t bodyColumn = 14;         // in the envelope
constexpr std::size_t strippedBodyStart = 11;  // in the text without markers
constexpr std::uint8_t filler = 0x20;

// Groups are coded a chunk at a time so that the keystream is applied to a
// whole buffer and no copy of the whole text is needed.
constexpr std::size_t groupsPerChunk = 1024;
using Chunk = std::array<std::uint8_t, 3 * groupsPerChunk>;

// Unsigned 32-bit decimal reading: white space skipped, an optional sign,
// digits up to the first non-digit; "-" negates modulo 2^32; a value above
// 2^32 - 1 saturates whatever the sign; no digit gives 0.
std::uint32_t readCount(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && isTextSpace(field[i])) {
        ++i;
    }
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    // The field has ten characters, so the value cannot overflow 64 bits.
    std::uint64_t value = 0;
    while (i < field.size() && field[i] >= '0' && field[i] <= '9') {
        value = value * 10 + static_cast<std::uint64_t>(field[i] - '0');
        ++i;
    }
    if (value > UINT32_MAX) {
        return UINT32_MAX;
    }
    const auto magnitude = static_cast<std::uint32_t>(value);
    return negative ? 0u - magnitude : magnitude;
}

// Body group `group` (0-based); a short last group is completed with blanks.
std::array<char, 4> bodyGroup(std::string_view body, std::size_t group) {
    const std::size_t first = 4 * group;
    std::array<char, 4> chars{};
    if (first + 4 <= body.size()) {
        std::memcpy(chars.data(), body.data() + first, 4);
    } else {
        const std::string padded = text::paddedSubString(body, first + 1, 4, ' ');
        std::memcpy(chars.data(), padded.data(), 4);
    }
    return chars;
}

}  // namespace

EnvelopeCountError::EnvelopeCountError(std::uint64_t count, const std::string& message)
    : std::length_error(message), count_(count) {}

std::string encodeEnvelope(MorvelCipher& cipher, const KeyMaterial& keys,
                           std::string_view plainText) {
    const std::size_t length = plainText.size();
    if (length > maxEnvelopeCount) {
        throw EnvelopeCountError(length, "text of " + std::to_string(length) +
                                             " bytes is longer than the envelope limit of " +
                                             std::to_string(maxEnvelopeCount) + " bytes");
    }
    cipher.seek(keys, 0);

    const std::size_t groupCount = (length + 2) / 3;
    std::string envelope;
    envelope.reserve(bodyColumn - 1 + 4 * groupCount + marker.size());
    envelope.append(marker);
    envelope.append(std::to_string(length));

    if (groupCount > 0) {
        // Reaching the body's last column lengthens the text with blanks, which
        // pads the count field; the groups then overwrite the body's blanks.
        text::at(envelope, bodyColumn - 1 + 4 * groupCount);
    }
    std::size_t outIndex = bodyColumn - 1;

    Chunk chunk;
    for (std::size_t first = 0; first < length; first += chunk.size()) {
        const std::size_t taken = std::min(chunk.size(), length - first);
        const std::size_t chunkBytes = 3 * ((taken + 2) / 3);
        std::memcpy(chunk.data(), plainText.data() + first, taken);
        std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(taken),
                  chunk.begin() + static_cast<std::ptrdiff_t>(chunkBytes), filler);
        cipher.applyKeystream(chunk.data(), chunkBytes);
        for (std::size_t b = 0; b < chunkBytes; b += 3) {
            const std::array<char, 4> chars =
                encodeBase64Group(chunk[b], chunk[b + 1], chunk[b + 2]);
            std::memcpy(envelope.data() + outIndex, chars.data(), chars.size());
            outIndex += chars.size();
        }
    }
    envelope.append(marker);
    return envelope;
}

std::string decodeEnvelope(MorvelCipher& cipher, const KeyMaterial& keys,
                           std::string_view envelope) {
    const std::string_view stripped = text::strip(envelope, "#");
    const std::uint32_t count = readCount(text::paddedSubString(stripped, 1, countColumns, ' '));
    if (count > maxEnvelopeCount) {
        throw EnvelopeCountError(count, "envelope asks for " + std::to_string(count) +
                                            " bytes, more than the limit of " +
                                            std::to_string(maxEnvelopeCount) + " bytes");
    }
    cipher.seek(keys, 0);

    // The body starts at the eleventh character whatever the count field holds.
    const std::string_view body = text::subString(stripped, strippedBodyStart);
    const std::size_t groupCount = (body.size() + 3) / 4;
    std::string decoded(count, ' ');

    Chunk chunk;
    for (std::size_t firstGroup = 0; firstGroup < groupCount; firstGroup += groupsPerChunk) {
        const std::size_t groups = std::min(groupsPerChunk, groupCount - firstGroup);
        for (std::size_t g = 0; g < groups; ++g) {
            const std::array<char, 4> c = bodyGroup(body, firstGroup + g);
            const std::array<std::uint8_t, 3> bytes =
                decodeBase64Group(c[0], c[1], c[2], c[3], Dialect::Window);
            std::memcpy(chunk.data() + 3 * g, bytes.data(), 3);
        }
        // Every group read draws its keystream, also beyond the count.
        cipher.applyKeystream(chunk.data(), 3 * groups);
        const std::size_t offset = 3 * firstGroup;
        if (offset < decoded.size()) {
            std::memcpy(decoded.data() + offset, chunk.data(),
                        std::min(3 * groups, decoded.size() - offset));
        }
    }
    return decoded;
}

}  // namespace morvel
