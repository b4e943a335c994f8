// Any key file: the loader fills exactly the key and the key block, and the
// bytes it stores are the file's non-whitespace bytes in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "morvel_cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the key length, the rest is the file.
    const std::uint32_t keyLength = (data[0] | (data[1] << 8)) % 1024;
    const std::string file(reinterpret_cast<const char*>(data + 2), size - 2);

    morvel::KeyMaterial material;
    material.key.assign(keyLength, 0xA5);
    material.keyBlock.fill(0xA5);
    std::istringstream in(file);
    morvel::readKeyMaterial(in, material);
    if (material.key.size() != keyLength) std::abort();

    std::size_t next = 0;
    for (std::size_t i = 0; i < keyLength + 256u; ++i) {
        while (next < file.size() &&
               std::string(" \t\n\v\f\r").find(file[next]) != std::string::npos) {
            ++next;
        }
        const std::uint8_t expected =
            next < file.size() ? static_cast<std::uint8_t>(file[next++]) : 0xA5;
        const std::uint8_t actual =
            i < keyLength ? material.key[i] : material.keyBlock[i - keyLength];
        if (actual != expected) std::abort();
    }
    return 0;
}
