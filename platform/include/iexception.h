#pragma once

#include <stdexcept>
#include <string>

// Failures that the window layer raises. Every one carries a readable text.
class IException : public std::runtime_error {
  public:
    explicit IException(const std::string& text) : std::runtime_error(text) {}
};

// A request that the addressed window cannot serve: a control id the parent
// does not have, or a window that no longer exists.
class IInvalidRequest : public IException {
  public:
    explicit IInvalidRequest(const std::string& text) : IException(text) {}
};

// An operation that the window system refused: an insertion past a text
// limit, a copy without a selection, a paste without clipboard text.
class IAccessError : public IException {
  public:
    explicit IAccessError(const std::string& text) : IException(text) {}
};
