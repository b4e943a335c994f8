// decodeEnvelope on any text: no crash, no sanitizer report, a result within
// maxEnvelopeCount, and no single allocation beyond it. The input, taken as a
// plain text, must also come back through its own envelope, as it is and
// wrapped into lines as a mail program would.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "morvel_cipher.h"
#include "text_envelope.h"

namespace {

// libFuzzer's malloc limit in MiB: the largest decoded text plus a margin, so
// that any allocation sized by an unchecked count is reported. The default
// would follow the RSS limit, far above the envelope's bound.
constexpr std::size_t mallocLimitMb = morvel::maxEnvelopeCount / (1024 * 1024) + 1;

struct Fixture {
    Fixture() : cipher(morvel::Dialect::Window, morvel::defaultParameters()) {
        keys.key.assign(cipher.keyLength(), 0x5A);
        for (std::size_t i = 0; i < keys.keyBlock.size(); ++i) {
            keys.keyBlock[i] = static_cast<std::uint8_t>(i);
        }
        cipher.setKey(keys);
    }
    morvel::MorvelCipher cipher;
    morvel::KeyMaterial keys;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    morvel::fuzz::addDefaultFlags(argc, argv,
                                  {"-malloc_limit_mb=" + std::to_string(mallocLimitMb)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture fixture;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    try {
        const std::string decoded = morvel::decodeEnvelope(fixture.cipher, fixture.keys, input);
        if (decoded.size() > morvel::maxEnvelopeCount) {
            std::abort();
        }
    } catch (const morvel::EnvelopeCountError& error) {
        if (error.count() <= morvel::maxEnvelopeCount) {
            std::abort();
        }
    } catch (const morvel::EnvelopeBodyError&) {
        // a damaged body: refused, never decoded to other bytes
    }

    const std::string envelope = morvel::encodeEnvelope(fixture.cipher, fixture.keys, input);
    if (morvel::decodeEnvelope(fixture.cipher, fixture.keys, envelope) != input) {
        std::abort();
    }
    // Lines of 13 + a width the input chooses, so that breaks fall everywhere
    // in the body but never inside the count field.
    const std::size_t width = 13 + (size == 0 ? 0 : data[0] % 64);
    std::string wrapped;
    for (std::size_t start = 0; start < envelope.size(); start += width) {
        wrapped += envelope.substr(start, width);
        wrapped += size % 2 == 0 ? "\r\n" : "\n";
    }
    if (morvel::decodeEnvelope(fixture.cipher, fixture.keys, wrapped) != input) {
        std::abort();
    }
    return 0;
}
