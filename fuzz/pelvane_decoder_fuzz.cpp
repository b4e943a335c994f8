// Pelvane's crypt-file decoder on arbitrary input: it either refuses the file
// or decodes it within the byte count, never reading or writing out of bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "morvel_cipher.h"
#include "pelvane_form.h"

namespace {

// A small parameter set keeps key set-up cheap for every input.
morvel::MorvelCipher& fuzzCipher() {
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
        m.key.assign(fuzzCipher().keyLength(), 0x6B);
        m.keyBlock.fill(0x2F);
        return m;
    }();
    return material;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    morvel::MorvelCipher& cipher = fuzzCipher();
    static bool keyed = false;
    if (!keyed) {
        cipher.setKey(fuzzKey());
        keyed = true;
    }
    cipher.seek(fuzzKey(), 0);

    std::size_t offset = 0;
    std::uint64_t written = 0;
    auto read = [&](std::uint8_t* buffer, std::size_t capacity) {
        const std::size_t count = capacity < size - offset ? capacity : size - offset;
        for (std::size_t i = 0; i < count; ++i) {
            buffer[i] = data[offset + i];
        }
        offset += count;
        return count;
    };
    auto write = [&](const std::uint8_t* bytes, std::size_t count) {
        volatile std::uint8_t sink = 0;
        for (std::size_t i = 0; i < count; ++i) {
            sink = sink ^ bytes[i];
        }
        written += count;
    };
    try {
        morvel::tools::decodeMimeStream(cipher, read, write);
    } catch (const morvel::tools::MalformedInput&) {
        return 0;
    }
    // The output never exceeds what the body can decode to.
    const std::uint64_t bodySize = size - 10;
    if (written > (bodySize + 3) / 4 * 3) {
        std::abort();
    }
    return 0;
}
