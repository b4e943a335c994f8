#include "tool_error.h"

#include <cstring>

namespace morvel::tools {

ToolError fileError(const std::string& what, const std::string& path, const std::string& cause) {
    return ToolError(what + " '" + path + "': " + cause);
}

ToolError systemError(const std::string& what, const std::string& path, int errorNumber) {
    return fileError(what, path, std::strerror(errorNumber));
}

}  // namespace morvel::tools
