#pragma once

#include <stdexcept>
#include <string>

namespace morvel::tools {

// A failure of a run, carrying the message without the program's name:
// what failed, which file, and the cause. main prints it and ends with
// failureStatus.
class ToolError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A failure to report as "<what> '<file>': <cause>".
ToolError fileError(const std::string& what, const std::string& path, const std::string& cause);
// The same with the cause taken from errno.
ToolError systemError(const std::string& what, const std::string& path, int errorNumber);

}  // namespace morvel::tools
