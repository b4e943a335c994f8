/*
 * Buffers bytes from a ByteSource callback for byte-at-a-time readers, and supplies two such
 * sources: a read-only file descriptor and an input stream's buffer. Both sources report failure
 * as -1 with errno set, and refill turns that into a lasting end of input with the error kept.
 */
#include "byte_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ios>
#include <istream>
#include <streambuf>
#include <system_error>
#include <utility>

namespace morvel {

ByteInput::ByteInput(ByteSource source) : source_(std::move(source)) {}

bool ByteInput::refill() {
    // Once ended, no further read is tried, so peek and take keep returning end.
    if (ended_) return false;
    next_ = 0;
    filled_ = 0;
    // Cleared first so that a -1 left without errno set is still recorded, as EIO.
    errno = 0;
    const std::ptrdiff_t count = source_(buffer_.data(), buffer_.size());
    if (count > 0) {
        filled_ = static_cast<std::size_t>(count);
        return true;
    }
    ended_ = true;
    if (count < 0) error_ = errno != 0 ? errno : EIO;
    return false;
}

InputFile::InputFile(const char* path) {
    // Opened for reading only: a parameter or key file is never created or changed.
    descriptor_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor_ < 0) openError_ = errno;
}

InputFile::~InputFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

ByteSource InputFile::source() {
    return [descriptor = descriptor_](std::uint8_t* buffer, std::size_t size) -> std::ptrdiff_t {
        for (;;) {
            const ssize_t count = ::read(descriptor, buffer, size);
            // A signal that interrupts the read is no read error.
            if (count >= 0 || errno != EINTR) return count;
        }
    };
}

ByteSource streamSource(std::istream& input) {
    return [&input](std::uint8_t* buffer, std::size_t size) -> std::ptrdiff_t {
        std::streambuf* in = input.rdbuf();
        if (in == nullptr) return 0;
        try {
            return in->sgetn(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(size));
        } catch (const std::ios_base::failure& failure) {
            const std::error_code code = failure.code();
            const bool system = code.category() == std::system_category() ||
                                code.category() == std::generic_category();
            // Error codes from other categories, or a zero code, become EIO, so refill always
            // records a nonzero error.
            errno = system && code.value() != 0 ? code.value() : EIO;
            return -1;
        }
    };
}

}  // namespace morvel
