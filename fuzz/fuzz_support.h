#pragma once

// What the comparing fuzz targets share: reading their input front to back,
// the keystream paths this processor has, and a failure that says what differed.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "morvel_cipher.h"

namespace morvel::fuzz {

// Takes the fuzz input a field at a time from the front, so that seeds can be
// written by hand and a mutation moves only the fields after it. Reads past
// the end give zero bytes.
class InputReader {
  public:
    InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return offset_ == size_; }
    std::size_t remaining() const { return size_ - offset_; }

    std::uint8_t byte() { return offset_ < size_ ? data_[offset_++] : 0; }
    // Little-endian.
    std::uint16_t u16() {
        const std::uint16_t low = byte();
        return static_cast<std::uint16_t>(low | (byte() << 8));
    }
    std::uint32_t u32() {
        const std::uint32_t low = u16();
        return low | (static_cast<std::uint32_t>(u16()) << 16);
    }

    // Up to `count` bytes, fewer at the end of the input.
    std::vector<std::uint8_t> bytes(std::size_t count) {
        const std::size_t taken = count < remaining() ? count : remaining();
        std::vector<std::uint8_t> result(data_ + offset_, data_ + offset_ + taken);
        offset_ += taken;
        return result;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

// Adds each "-name=value" flag the command line does not set already. Call it
// from LLVMFuzzerInitialize: libFuzzer reads its flags after that call.
inline void addDefaultFlags(int* argc, char*** argv, const std::vector<std::string>& flags) {
    static std::vector<std::string> added;
    static std::vector<char*> extended;
    extended.assign(*argv, *argv + *argc);
    for (const std::string& flag : flags) {
        const std::size_t nameLength = flag.find('=') + 1;
        bool given = false;
        for (int i = 1; i < *argc; ++i) {
            given = given || std::strncmp((*argv)[i], flag.c_str(), nameLength) == 0;
        }
        if (!given) added.push_back(flag);
    }
    for (std::string& flag : added) extended.push_back(flag.data());
    *argc = static_cast<int>(extended.size());
    extended.push_back(nullptr);
    *argv = extended.data();
}

// Every path keystreamPathAvailable() names, found by trying each value of the
// enumeration's range, so that a path added later is fuzzed without a change here.
inline const std::vector<KeystreamPath>& availablePaths() {
    static const std::vector<KeystreamPath> paths = [] {
        std::vector<KeystreamPath> found;
        for (int value = 0; value < 64; ++value) {
            const auto path = static_cast<KeystreamPath>(value);
            if (keystreamPathAvailable(path)) found.push_back(path);
        }
        return found;
    }();
    return paths;
}

// Aborts with a line on standard error unless `holds`; libFuzzer then keeps
// the input that made it fail.
inline void expect(bool holds, const char* what, KeystreamPath path, std::uint64_t where = 0) {
    if (holds) return;
    std::fprintf(stderr, "MISMATCH: %s on the %s path at %llu\n", what, keystreamPathName(path),
                 static_cast<unsigned long long>(where));
    std::abort();
}

}  // namespace morvel::fuzz
