#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace morvel::tools {

// Reads up to `capacity` bytes into `buffer`; fewer only at the end of the input, 0 after it.
using ReadBytes = std::function<std::size_t(std::uint8_t* buffer, std::size_t capacity)>;
// Takes all `size` bytes or throws.
using WriteBytes = std::function<void(const std::uint8_t* data, std::size_t size)>;

}  // namespace morvel::tools
