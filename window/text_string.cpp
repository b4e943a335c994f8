/*
 * Implements the 1-based string helpers on std::string_view and std::string. Every function that
 * takes a position first rejects 0 through requirePosition. Positions past the end read as
 * padding, or as empty, rather than throwing.
 */
#include "text_string.h"

#include <stdexcept>

namespace morvel::text {

namespace {

void requirePosition(std::size_t position) {
    if (position == 0) {
        throw std::out_of_range("text positions start at 1");
    }
}

}  // namespace

char& at(std::string& s, std::size_t position) {
    requirePosition(position);
    if (position > s.size()) {
        // Lengthening with blanks makes `position - 1` a valid index. For example, "ab" at
        // position 4 becomes "ab  " and returns s[3].
        s.resize(position, ' ');
    }
    return s[position - 1];
}

std::string paddedSubString(std::string_view s, std::size_t start, std::size_t count, char pad) {
    requirePosition(start);
    std::string result(count, pad);
    // This guard keeps substr from throwing when start is more than one past the end. For example,
    // "abc" with start 2, count 4 and pad '*' gives "bc**".
    if (start <= s.size()) {
        const std::string_view available = s.substr(start - 1, count);
        result.replace(0, available.size(), available);
    }
    return result;
}

std::string_view subString(std::string_view s, std::size_t start) {
    requirePosition(start);
    if (start > s.size()) {
        return {};
    }
    return s.substr(start - 1);
}

std::string_view strip(std::string_view s, std::string_view set) {
    const std::size_t first = s.find_first_not_of(set);
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = s.find_last_not_of(set);
    return s.substr(first, last - first + 1);
}

std::size_t indexOf(std::string_view s, char c) {
    const std::size_t offset = s.find(c);
    // Adding 1 makes the result 1-based, which frees 0 to mean "absent".
    return offset == std::string_view::npos ? 0 : offset + 1;
}

}  // namespace morvel::text
