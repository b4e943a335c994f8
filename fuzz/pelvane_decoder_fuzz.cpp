// Pelvane's crypt-file decoder on arbitrary input, against the plain way of
// reading a crypt file: line breaks dropped, the groups the count needs
// decoded one by one. Both must refuse the same files and give the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "morvel_cipher.h"
#include "pelvane_form.h"

namespace {

// A small parameter set keeps key set-up cheap for every input.
morvel::MorvelCipher& fuzzCipher() {
    // Built once on first use: eight register lengths from 3 to 23, each register tapped at its
    // length, half its length and 1, so register 0 gets taps {3, 1, 1}.
    static const std::unique_ptr<morvel::MorvelCipher> cipher = [] {
        morvel::ParameterSet params;
        params.lengths = {3, 5, 7, 11, 13, 17, 19, 23};
        for (std::size_t r = 0; r < 8; ++r) {
            params.taps[r] = {params.lengths[r], params.lengths[r] / 2, 1};
        }
        params.tabManip = 1;
        params.prerun = 4;
        auto result = std::make_unique<morvel::MorvelCipher>(morvel::Dialect::Tools, params);
        result->checkLimits();
        return result;
    }();
    return *cipher;
}

const morvel::KeyMaterial& fuzzKey() {
    static const morvel::KeyMaterial material = [] {
        morvel::KeyMaterial m;
        // Every key byte is 0x6B, as many as the cipher's key length asks for.
        m.key.assign(fuzzCipher().keyLength(), 0x6B);
        m.keyBlock.fill(0x2F);
        return m;
    }();
    return material;
}

// The bytes a crypt file decrypts to, or nothing when it must be refused.
std::optional<std::vector<std::uint8_t>> plainDecrypt(const std::uint8_t* data, std::size_t size) {
    // The first ten bytes are the size field, so a shorter input has no count and is refused.
    if (size < 10) {
        return std::nullopt;
    }
    const auto count =
        morvel::tools::parseSizeField(std::string_view(reinterpret_cast<const char*>(data), 10));
    if (!count) {
        return std::nullopt;
    }
    std::string characters;
    // Stops once the whole groups read hold the count: for a count of 4, five to seven characters
    // give 3 bytes and go on, eight give 6 and stop.
    for (std::size_t i = 10; i < size && characters.size() / 4 * 3 < *count; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\r' || c == '\n') {
            continue;
        }
        // Line breaks are skipped above; any other character outside the alphabet refuses the
        // whole file.
        if (morvel::base64Value(c, morvel::Dialect::Window) < 0) {
            return std::nullopt;
        }
        characters.push_back(c);
    }
    // A body that ends inside a group is refused.
    if (characters.size() % 4 != 0) {
        return std::nullopt;
    }
    morvel::MorvelCipher& cipher = fuzzCipher();
    // Both decoders start at keystream byte 0.
    cipher.seek(fuzzKey(), 0);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < characters.size(); i += 4) {
        const auto group =
            morvel::decodeBase64Group(characters[i], characters[i + 1], characters[i + 2],
                                      characters[i + 3], morvel::Dialect::Tools);
        for (const std::uint8_t b : group) {
            bytes.push_back(b ^ cipher.nextByte());
        }
    }
    // The last group's filler is cut off: a count of 4 decodes to 6 bytes and keeps 4.
    if (bytes.size() > *count) {
        bytes.resize(static_cast<std::size_t>(*count));
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    morvel::MorvelCipher& cipher = fuzzCipher();
    // Keying happens only for the first input; each later one only repositions the shared cipher.
    static bool keyed = false;
    if (!keyed) {
        cipher.setKey(fuzzKey());
        keyed = true;
    }
    cipher.seek(fuzzKey(), 0);

    std::size_t offset = 0;
    std::vector<std::uint8_t> written;
    // Hands out the input in pieces of at most `capacity` bytes, and 0 once all is read.
    auto read = [&](std::uint8_t* buffer, std::size_t capacity) {
        const std::size_t count = capacity < size - offset ? capacity : size - offset;
        for (std::size_t i = 0; i < count; ++i) {
            buffer[i] = data[offset + i];
        }
        offset += count;
        return count;
    };
    auto write = [&](const std::uint8_t* bytes, std::size_t count) {
        written.insert(written.end(), bytes, bytes + count);
    };
    std::optional<std::vector<std::uint8_t>> decoded;
    try {
        const auto counted = morvel::tools::decodeMimeStream(cipher, read, write);
        // The decoder's own count must match the bytes it actually wrote.
        if (counted.written != written.size()) {
            std::abort();
        }
        decoded = std::move(written);
    } catch (const morvel::tools::MalformedInput&) {
    }
    // A MalformedInput leaves `decoded` empty, which must match the plain reader's refusal.
    if (decoded != plainDecrypt(data, size)) {
        std::abort();
    }
    return 0;
}
