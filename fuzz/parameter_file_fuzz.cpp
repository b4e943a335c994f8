// Any parameter file, in either dialect: the reader never fails, and a set
// that passes the limits keys and runs without leaving its registers, tables
// or buffers.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "morvel_cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const morvel::Dialect dialect : {morvel::Dialect::Window, morvel::Dialect::Tools}) {
        std::istringstream in(text);
        morvel::ParameterSet params;
        morvel::readParameters(in, dialect, params);
        try {
            morvel::checkLimits(params, dialect);
        } catch (const morvel::ParameterError&) {
            continue;
        }
        // Keep each run short: the shape matters here, not long set-ups.
        if (params.keyLength() > 4096) continue;
        params.prerun %= 512;
        morvel::MorvelCipher cipher(dialect, params);
        morvel::KeyMaterial material;
        material.key.assign(cipher.keyLength(), 0x5A);
        material.keyBlock.fill(0xC3);
        cipher.setKey(material);
        for (int i = 0; i < 64; ++i) cipher.nextByte();
        cipher.seek(material, 3);
        cipher.nextByte();
    }
    return 0;
}
