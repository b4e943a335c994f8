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

// Where a character stands in the text handed in, as a reader finds it.
std::string lineAndColumn(std::string_view text, std::size_t index) {
    const std::string_view before = text.substr(0, index);
    const std::size_t lineStart = before.rfind('\n') + 1;  // 0 when there is none
    const auto line = std::count(before.begin(), before.end(), '\n') + 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(index - lineStart + 1);
}

}  // namespace

EnvelopeBodyError::EnvelopeBodyError(const std::string& message) : std::runtime_error(message) {}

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

std::size_t longestEnvelopedText(std::size_t envelopeSize) {
    constexpr std::size_t overhead = bodyColumn - 1 + marker.size();
    return envelopeSize < overhead ? 0 : (envelopeSize - overhead) / 4 * 3;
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
    const std::size_t neededGroups = (std::size_t{count} + 2) / 3;
    std::string decoded(count, ' ');

    // The groups the count needs, with the line breaks that a mail program
    // wraps long lines with skipped; any other character, or a needed group
    // cut short, would decode to wrong bytes and is refused. A body that ends
    // after a whole group leaves the rest of the text blank.
    std::size_t consumed = 0;  // body characters gone through
    std::size_t groupsDecoded = 0;
    std::array<char, 4 * groupsPerChunk> characters;
    Chunk chunk;
    while (groupsDecoded < neededGroups) {
        const std::size_t wanted = 4 * std::min(groupsPerChunk, neededGroups - groupsDecoded);
        const Base64Gathered gathered =
            gatherBase64(body.data() + consumed, body.size() - consumed, characters.data(), wanted);
        if (gathered.stopped) {
            const std::size_t index = static_cast<std::size_t>(body.data() - envelope.data()) +
                                      consumed + gathered.consumed;
            throw EnvelopeBodyError("damaged envelope: " + describeCharacter(envelope[index]) +
                                    " at " + lineAndColumn(envelope, index) +
                                    " is not a base64 character");
        }
        if (gathered.characters % 4 != 0) {
            throw EnvelopeBodyError(
                "damaged envelope: its base64 text ends inside a group of four characters that "
                "the byte count needs");
        }
        consumed += gathered.consumed;
        const std::size_t groups = gathered.characters / 4;
        for (std::size_t g = 0; g < groups; ++g) {
            const char* c = characters.data() + 4 * g;
            const std::array<std::uint8_t, 3> bytes =
                decodeBase64Group(c[0], c[1], c[2], c[3], Dialect::Window);
            std::memcpy(chunk.data() + 3 * g, bytes.data(), 3);
        }
        cipher.applyKeystream(chunk.data(), 3 * groups);
        const std::size_t offset = 3 * groupsDecoded;
        std::memcpy(decoded.data() + offset, chunk.data(),
                    std::min(3 * groups, decoded.size() - offset));
        groupsDecoded += groups;
        if (gathered.characters < wanted) {
            break;
        }
    }
    // Groups after the needed ones lie beyond the count: they only draw their
    // keystream bytes, so the position is as if every group had been decoded.
    const std::size_t laterGroups = (body.size() - consumed + 3) / 4;
    cipher.seek(keys, static_cast<std::uint32_t>(3 * (groupsDecoded + laterGroups)));
    return decoded;
}

}  // namespace morvel
