#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "signal_cleanup.h"
#include "tool_error.h"

namespace morvel::tools {

namespace {

mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A hidden name beside the target that stays within the file-name limit even
// when the target's own name uses it up.
std::string tempTemplateFor(const std::string& target) {
    constexpr std::size_t longestNamePart = 200;
    std::string name = nameOf(target).substr(0, longestNamePart);
    std::string folder = folderOf(target);
    if (folder != "/") {
        folder += '/';
    }
    return folder + "." + name + ".XXXXXX";
}

std::string resolved(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

}  // namespace

InputFile::InputFile(std::string path) : path_(std::move(path)) {
    descriptor_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor_ < 0) {
        throw systemError("cannot open input file", path_, errno);
    }
    struct stat status = {};
    if (::fstat(descriptor_, &status) != 0 || S_ISDIR(status.st_mode)) {
        const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
        ::close(descriptor_);
        throw systemError("cannot open input file", path_, error);
    }
    device_ = status.st_dev;
    inode_ = status.st_ino;
    regular_ = S_ISREG(status.st_mode);
    ::posix_fadvise(descriptor_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

InputFile::~InputFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

std::size_t InputFile::read(std::uint8_t* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t count = ::read(descriptor_, buffer, capacity);
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        if (errno != EINTR) {
            throw systemError("cannot read input file", path_, errno);
        }
    }
}

std::optional<std::uint64_t> InputFile::regularSize() {
    if (!regular_) {
        return std::nullopt;
    }
    const off_t end = ::lseek(descriptor_, 0, SEEK_END);
    if (end < 0 || ::lseek(descriptor_, 0, SEEK_SET) < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(end);
}

bool isSpecialFile(const std::string& path) {
    struct stat status = {};
    return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
           !S_ISDIR(status.st_mode);
}

OutputFile::OutputFile(std::string path, const InputFile& input) : path_(std::move(path)) {
    struct stat status = {};
    if (::stat(path_.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) {
            if (status.st_dev == input.device() && status.st_ino == input.inode()) {
                throw fileError("cannot write in place", path_, "not a regular file");
            }
            descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
            if (descriptor_ < 0) {
                throw systemError("cannot open output file", path_, errno);
            }
            return;
        }
        // Replacing by rename needs no write access to the file itself; a file
        // its user may not write stays protected as it would from an open.
        if (::faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) != 0) {
            throw systemError("cannot open output file", path_, errno);
        }
        targetPath_ = resolved(path_);  // replace a linked file, not the link
        mode_ = status.st_mode & 07777;
        replaces_ = true;
        owner_ = status.st_uid;
        group_ = status.st_gid;
    } else if (errno == ENOENT && !path_.empty()) {  // an empty name can never be created
        targetPath_ = path_;
        mode_ = newFileMode();
    } else {
        throw systemError("cannot open output file", path_, errno);
    }

    std::string temp = tempTemplateFor(targetPath_);
    int error = 0;
    {
        // The file is never there without a signal knowing to remove it.
        const SignalsHeld held;
        descriptor_ = ::mkostemp(temp.data(), O_CLOEXEC);
        error = errno;
        if (descriptor_ >= 0) {
            removeOnSignal(temp.c_str());
        }
    }
    if (descriptor_ < 0 && !replaces_) {
        throw systemError("cannot create output file", path_, error);
    }
    if (descriptor_ < 0) {
        // The user may write the file itself: say that its folder is what counts.
        throw fileError("cannot replace output file", path_,
                        "cannot create a file in its folder '" + replacedFolder() +
                            "': " + std::strerror(error) +
                            " (the output is written beside it, then renamed over it)");
    }
    tempPath_ = std::move(temp);
}

OutputFile::~OutputFile() {
    if (!committed_) {
        discard();
    }
}

void OutputFile::discard() noexcept {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    if (!tempPath_.empty()) {
        const SignalsHeld held;
        ::unlink(tempPath_.c_str());
        stopRemovingOnSignal();
    }
}

void OutputFile::write(const std::uint8_t* data, std::size_t size) {
    // Start writing back what the run has produced so far, so that the disk
    // works while the keystream is computed and the final fsync has little left.
    constexpr off_t writeBackStep = 8 * 1024 * 1024;
    if (!tempPath_.empty() && written_ - writtenBack_ >= writeBackStep) {
        ::sync_file_range(descriptor_, writtenBack_, written_ - writtenBack_,
                          SYNC_FILE_RANGE_WRITE);
        writtenBack_ = written_;
    }
    written_ += static_cast<off_t>(size);
    while (size > 0) {
        const ssize_t count = ::write(descriptor_, data, size);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw systemError("cannot write output file", path_, errno);
        }
        data += count;
        size -= static_cast<std::size_t>(count);
    }
}

// The folder of the replaced file, named as the user named the output unless
// that is a symbolic link.
std::string OutputFile::replacedFolder() const {
    struct stat link = {};
    const bool isLink = ::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    return folderOf(isLink ? targetPath_ : path_);
}

// In a sticky folder (such as /tmp) only a file's owner, the folder's owner
// and root may rename over it, however the file's own permission bits read.
ToolError OutputFile::renameError(int error) const {
    const std::string folder = replacedFolder();
    struct stat status = {};
    if ((error == EPERM || error == EACCES) && ::stat(folder.c_str(), &status) == 0 &&
        (status.st_mode & S_ISVTX) != 0) {
        return fileError(
            "cannot replace output file", path_,
            "its folder '" + folder + "' is sticky and lets only the file's owner replace it: " +
                std::strerror(error) + " (the output is written beside it, then renamed over it)");
    }
    return systemError("cannot replace output file", path_, error);
}

// Gives the new file the replaced file's owner and group, as far as the
// system lets this user (root always; others their own file and their own
// groups). True when both are the replaced file's.
bool OutputFile::takeTargetOwnership() {
    if (::fchown(descriptor_, owner_, group_) == 0) {
        return true;
    }
    struct stat status = {};
    return ::fstat(descriptor_, &status) == 0 && status.st_uid == owner_ && status.st_gid == group_;
}

void OutputFile::commit() {
    if (tempPath_.empty()) {
        const int closed = ::close(descriptor_);
        descriptor_ = -1;
        if (closed != 0) {
            throw systemError("cannot write output file", path_, errno);
        }
        committed_ = true;
        return;
    }
    mode_t mode = mode_;
    if (replaces_ && !takeTargetOwnership()) {
        // Set-id bits on a file whose owner or group is not the replaced
        // file's would lend that owner's rights to content they did not write.
        mode &= ~(S_ISUID | S_ISGID);
    }
    if (::fchmod(descriptor_, mode) != 0 || ::fsync(descriptor_) != 0) {
        throw systemError("cannot write output file", path_, errno);
    }
    const int closed = ::close(descriptor_);
    descriptor_ = -1;
    if (closed != 0) {
        throw systemError("cannot write output file", path_, errno);
    }
    {
        // A signal from here on finds the output in place and nothing to remove.
        const SignalsHeld held;
        if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) {
            throw renameError(errno);
        }
        stopRemovingOnSignal();
    }
    committed_ = true;
    // Make the rename itself durable; the data is already on disk.
    const int folder = ::open(folderOf(targetPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

}  // namespace morvel::tools
