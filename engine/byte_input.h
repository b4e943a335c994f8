#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>

namespace morvel {

// Where the file readers take their bytes from: fills up to `size` bytes of
// `buffer` and returns how many, 0 at the end of the input, or -1 with errno
// set when the read fails.
using ByteSource = std::function<std::ptrdiff_t(std::uint8_t* buffer, std::size_t size)>;

// Byte-at-a-time reading from a ByteSource through a fixed buffer. A failed read
// ends the input exactly as the end of the file does; error() keeps its errno.
// Nothing here throws on account of the input.
class ByteInput {
  public:
    static constexpr int end = -1;

    explicit ByteInput(ByteSource source);
    ByteInput(const ByteInput&) = delete;
    ByteInput& operator=(const ByteInput&) = delete;

    // The next byte (0..255) without taking it, or `end`.
    int peek() { return next_ < filled_ || refill() ? buffer_[next_] : end; }
    // The next byte, taken, or `end`.
    int take() { return next_ < filled_ || refill() ? buffer_[next_++] : end; }
    // The errno of the read that ended the input; 0 when none failed.
    int error() const { return error_; }

  private:
    bool refill();

    ByteSource source_;
    std::array<std::uint8_t, 4096> buffer_;
    std::size_t next_ = 0;
    std::size_t filled_ = 0;
    bool ended_ = false;
    int error_ = 0;
};

// A file opened for reading, closed when this object goes.
class InputFile {
  public:
    explicit InputFile(const char* path);
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    bool isOpen() const { return descriptor_ >= 0; }
    // The errno of the failed open; 0 when the file is open.
    int openError() const { return openError_; }
    // Reads the file from where it stands; valid while this object lives.
    ByteSource source();

  private:
    int descriptor_ = -1;
    int openError_ = 0;
};

// Reads what a stream's buffer holds. A stream buffer that throws on a read
// error (as a file buffer may) gives a failed read instead.
ByteSource streamSource(std::istream& input);

}  // namespace morvel
