#pragma once

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "byte_input.h"

namespace morvel {

// Hands out `bytes` at most `chunk` at a time; after `goodBytes` of them every
// read fails with EIO, as a disk that cannot be read further does. The source
// refers to `bytes`, which must outlive it.
inline ByteSource failingSource(const std::string& bytes, std::size_t goodBytes,
                                std::size_t chunk) {
    auto offset = std::make_shared<std::size_t>(0);
    return [&bytes, goodBytes, chunk, offset](std::uint8_t* buffer,
                                              std::size_t size) -> std::ptrdiff_t {
        const std::size_t end = std::min(bytes.size(), goodBytes);
        if (*offset >= end) {
            if (end == bytes.size()) return 0;
            errno = EIO;
            return -1;
        }
        const std::size_t count = std::min({size, chunk, end - *offset});
        std::memcpy(buffer, bytes.data() + *offset, count);
        *offset += count;
        return static_cast<std::ptrdiff_t>(count);
    };
}

}  // namespace morvel
