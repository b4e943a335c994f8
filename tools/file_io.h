#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tool_error.h"

namespace morvel::tools {

// A file opened for reading; every failure is a ToolError that names it.
class InputFile {
  public:
    explicit InputFile(std::string path);
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Reads up to `capacity` bytes; returns 0 only at the end of the file.
    std::size_t read(std::uint8_t* buffer, std::size_t capacity);
    // The length in bytes of a regular file, found by seeking to its end (the
    // file is left at offset 0). Empty for anything else, and for a file whose
    // end cannot be sought (those under /proc).
    std::optional<std::uint64_t> regularSize();

    const std::string& path() const { return path_; }
    dev_t device() const { return device_; }
    ino_t inode() const { return inode_; }

  private:
    std::string path_;
    int descriptor_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool regular_ = false;
};

// Whether `path` names a pipe, a FIFO, a socket or a device. False when it
// names nothing, a folder or a regular file: opening it reports the first two.
bool isSpecialFile(const std::string& path);

// An output that either replaces a file completely or leaves it as it was.
// A regular (or new) file is written to a temporary file in the same folder
// and renamed over the target by commit(); without commit() the temporary
// file is removed and the target is untouched. An existing output that is
// not a regular file (a device, a pipe) is written directly.
class OutputFile {
  public:
    // `input` is the file the run reads: naming it again as the output works
    // in place for a regular file and is refused for anything else.
    OutputFile(std::string path, const InputFile& input);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    void write(const std::uint8_t* data, std::size_t size);
    // Puts the output in place: the target's owner, group and permission bits
    // (or those of a new file under the umask), written to disk, then renamed
    // over the target. Where the owner or group cannot be kept, the new file
    // carries no set-user-ID or set-group-ID bit.
    void commit();

  private:
    void discard() noexcept;
    bool takeTargetOwnership();
    std::string replacedFolder() const;
    ToolError renameError(int error) const;

    std::string path_;        // as the user named it, for messages
    std::string targetPath_;  // the file that is replaced (symbolic links followed)
    std::string tempPath_;    // empty when writing directly
    int descriptor_ = -1;
    mode_t mode_ = 0;
    bool replaces_ = false;  // an existing file, whose owner and group the output takes
    uid_t owner_ = 0;
    gid_t group_ = 0;
    off_t written_ = 0;      // bytes handed to write() so far
    off_t writtenBack_ = 0;  // bytes whose write-back has been started
    bool committed_ = false;
};

}  // namespace morvel::tools
