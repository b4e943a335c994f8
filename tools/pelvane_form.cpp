#include "pelvane_form.h"

#include <algorithm>
#include <array>
#include <vector>

#include "chunk_pipeline.h"
#include "file_io.h"
#include "text_space.h"
#include "tool_error.h"

namespace morvel::tools {

namespace {

// Whole groups per chunk, so that only the last chunk can end in a short group.
constexpr std::size_t groupsPerChunk = chunkBytes / 4;
constexpr std::size_t clearChunkSize = 3 * groupsPerChunk;
constexpr std::size_t textChunkSize = 4 * groupsPerChunk;

// One chunk of a run: its clear bytes (with the filler of a short last group)
// and its text. The buffers are taken when the chunk is first filled, so a
// short input costs no more than one chunk.
struct Chunk {
    std::vector<std::uint8_t> clear;
    std::vector<std::uint8_t> text;
    std::size_t cryptBytes = 0;   // bytes combined with the keystream
    std::size_t outputBytes = 0;  // bytes written (decrypting: cut to the count)

    void allocate() {
        clear.resize(clearChunkSize);
        text.resize(textChunkSize);
    }
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t readFully(const ReadBytes& read, std::uint8_t* buffer, std::size_t capacity) {
    std::size_t filled = 0;
    while (filled < capacity) {
        const std::size_t count = read(buffer + filled, capacity - filled);
        if (count == 0) {
            break;
        }
        filled += count;
    }
    return filled;
}

// The two characters of each 12-bit half of a group (c0 c1 from b0 and the
// high half of b1, c2 c3 from the low half of b1 and b2), taken once from the
// engine's coder: two lookups per group instead of a call.
struct HalfGroupTable {
    std::array<std::array<std::uint8_t, 2>, 4096> high;
    std::array<std::array<std::uint8_t, 2>, 4096> low;
};

const HalfGroupTable& halfGroups() {
    static const HalfGroupTable table = [] {
        HalfGroupTable t{};
        for (unsigned v = 0; v < 4096; ++v) {
            const auto high = encodeBase64Group(static_cast<std::uint8_t>(v >> 4),
                                                static_cast<std::uint8_t>((v & 0x0F) << 4), 0);
            const auto low = encodeBase64Group(0, static_cast<std::uint8_t>(v >> 8),
                                               static_cast<std::uint8_t>(v & 0xFF));
            t.high[v] = {static_cast<std::uint8_t>(high[0]), static_cast<std::uint8_t>(high[1])};
            t.low[v] = {static_cast<std::uint8_t>(low[2]), static_cast<std::uint8_t>(low[3])};
        }
        return t;
    }();
    return table;
}

std::size_t encodeGroups(const std::uint8_t* bytes, std::size_t byteCount, std::uint8_t* text) {
    const HalfGroupTable& table = halfGroups();
    std::uint8_t* out = text;
    for (std::size_t i = 0; i < byteCount; i += 3, out += 4) {
        const unsigned group =
            (unsigned{bytes[i]} << 16) | (unsigned{bytes[i + 1]} << 8) | bytes[i + 2];
        const auto& high = table.high[group >> 12];
        const auto& low = table.low[group & 0x0FFF];
        out[0] = high[0];
        out[1] = high[1];
        out[2] = low[0];
        out[3] = low[1];
    }
    return static_cast<std::size_t>(out - text);
}

// Each character's share of a group's 24 bits, one table per position in the
// group, taken once from the engine's decoder. Alphabet characters give
// disjoint bits, so a group is the or of four lookups. Only alphabet
// characters reach it; their entries are the only ones filled.
using GroupDecodeTable = std::array<std::array<std::uint32_t, 256>, 4>;

const GroupDecodeTable& groupDecodeTable() {
    static const GroupDecodeTable table = [] {
        GroupDecodeTable t{};
        for (std::size_t position = 0; position < 4; ++position) {
            for (const char c : std::string_view(base64Alphabet)) {
                std::array<char, 4> group = {'A', 'A', 'A', 'A'};
                group[position] = c;
                const auto bytes =
                    decodeBase64Group(group[0], group[1], group[2], group[3], Dialect::Tools);
                t[position][static_cast<unsigned char>(c)] =
                    (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | bytes[2];
            }
        }
        return t;
    }();
    return table;
}

// Decodes groups of alphabet characters, as gatherBase64 leaves them.
void decodeGroups(const std::uint8_t* text, std::size_t groupCount, std::uint8_t* bytes) {
    const GroupDecodeTable& table = groupDecodeTable();
    for (std::size_t g = 0; g < groupCount; ++g, text += 4, bytes += 3) {
        const std::uint32_t group =
            table[0][text[0]] | table[1][text[1]] | table[2][text[2]] | table[3][text[3]];
        bytes[0] = static_cast<std::uint8_t>(group >> 16);
        bytes[1] = static_cast<std::uint8_t>(group >> 8);
        bytes[2] = static_cast<std::uint8_t>(group);
    }
}

}  // namespace

std::string formatSizeField(std::uint64_t clearSize) {
    std::string field = std::to_string(clearSize);
    field.resize(std::max(field.size(), sizeFieldWidth), ' ');
    return field;
}

std::optional<std::uint64_t> parseSizeField(std::string_view field) {
    field = field.substr(0, std::min(field.size(), sizeFieldWidth));
    std::size_t i = 0;
    while (i < field.size() && isTextSpace(field[i])) {
        ++i;
    }
    if (i == field.size() || !isDigit(field[i])) {
        return std::nullopt;
    }
    std::uint64_t count = 0;  // at most ten digits: no overflow
    for (; i < field.size() && isDigit(field[i]); ++i) {
        count = count * 10 + static_cast<std::uint64_t>(field[i] - '0');
    }
    return count;
}

void encodeMimeStream(MorvelCipher& cipher, std::uint64_t clearSize, const ReadBytes& read,
                      const WriteBytes& write) {
    const std::string field = formatSizeField(clearSize);
    write(reinterpret_cast<const std::uint8_t*>(field.data()), field.size());

    std::array<Chunk, 3> chunks;
    std::uint64_t done = 0;
    pipeChunks(
        chunks,
        [&](Chunk& chunk) {
            if (done == clearSize) {
                return false;
            }
            chunk.allocate();
            const std::size_t wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(clearSize - done, clearChunkSize));
            const std::size_t count = readFully(read, chunk.clear.data(), wanted);
            done += count;
            if (count < wanted) {
                throw MalformedInput("it ended after " + std::to_string(done) + " of its " +
                                     std::to_string(clearSize) + " bytes");
            }
            // The filler of a short last group draws keystream like data.
            chunk.cryptBytes = (count + 2) / 3 * 3;
            std::fill(chunk.clear.begin() + static_cast<std::ptrdiff_t>(count),
                      chunk.clear.begin() + static_cast<std::ptrdiff_t>(chunk.cryptBytes),
                      std::uint8_t{0});
            return true;
        },
        [&](Chunk& chunk) { cipher.applyKeystream(chunk.clear.data(), chunk.cryptBytes); },
        [&](Chunk& chunk) {
            write(chunk.text.data(),
                  encodeGroups(chunk.clear.data(), chunk.cryptBytes, chunk.text.data()));
        });
}

DecodedCount decodeMimeStream(MorvelCipher& cipher, const ReadBytes& read,
                              const WriteBytes& write) {
    std::array<std::uint8_t, sizeFieldWidth> field{};
    if (readFully(read, field.data(), field.size()) < field.size()) {
        throw MalformedInput("shorter than the ten-character size field");
    }
    const auto count =
        parseSizeField(std::string_view(reinterpret_cast<const char*>(field.data()), field.size()));
    if (!count) {
        throw MalformedInput("no byte count in the size field");
    }

    std::array<Chunk, 3> chunks;
    std::uint64_t remaining = *count;       // bytes still to write
    std::uint64_t offset = sizeFieldWidth;  // in the file, of the next byte read
    std::array<std::uint8_t, 3> carry{};    // a group's characters that a chunk ended in
    std::size_t carried = 0;
    bool ended = false;
    pipeChunks(
        chunks,
        [&](Chunk& chunk) {
            if (remaining == 0 || ended) {
                return false;
            }
            chunk.allocate();
            std::copy_n(carry.begin(), carried, chunk.text.begin());
            const std::size_t room = chunk.text.size() - carried;
            char* const text = reinterpret_cast<char*>(chunk.text.data()) + carried;
            const std::size_t rawSize =
                readFully(read, reinterpret_cast<std::uint8_t*>(text), room);
            ended = rawSize < room;
            // Only the characters of the groups the count needs are looked at:
            // what follows them (an editor's final line end) changes nothing.
            const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(
                                           (remaining + 2) / 3 * 4, chunk.text.size())) -
                                       carried;
            const Base64Gathered gathered = gatherBase64(text, rawSize, text, wanted);
            if (gathered.stopped) {
                throw MalformedInput(describeCharacter(text[gathered.consumed]) + " at offset " +
                                     std::to_string(offset + gathered.consumed) +
                                     " is not a base64 character");
            }
            offset += rawSize;
            const std::size_t characters = carried + gathered.characters;
            const std::size_t groups = characters / 4;
            carried = characters % 4;
            if (carried > 0 && ended) {
                throw MalformedInput("it ends at offset " + std::to_string(offset) +
                                     " inside a group of four characters that the byte count "
                                     "needs");
            }
            std::copy_n(chunk.text.begin() + static_cast<std::ptrdiff_t>(4 * groups), carried,
                        carry.begin());
            decodeGroups(chunk.text.data(), groups, chunk.clear.data());
            chunk.cryptBytes = 3 * groups;
            chunk.outputBytes =
                static_cast<std::size_t>(std::min<std::uint64_t>(remaining, 3 * groups));
            remaining -= chunk.outputBytes;
            return true;
        },
        [&](Chunk& chunk) { cipher.applyKeystream(chunk.clear.data(), chunk.cryptBytes); },
        [&](const Chunk& chunk) { write(chunk.clear.data(), chunk.outputBytes); });
    return {*count, *count - remaining};
}

void encodeMimeFile(MorvelCipher& cipher, const std::string& clearName,
                    const std::string& cryptName) {
    // The size field comes first, so the clear file must state its length
    // before it is read, as only a regular file does. Checked before opening
    // too, where a FIFO would wait for a writer.
    const ToolError notRegular = fileError(
        "cannot encrypt input file", clearName,
        "not a regular file; pelvane writes the file's size first and so needs a regular file");
    if (isSpecialFile(clearName)) {
        throw notRegular;
    }
    InputFile input(clearName);
    const std::optional<std::uint64_t> regularSize = input.regularSize();
    if (!regularSize) {
        throw notRegular;
    }
    const std::uint64_t clearSize = *regularSize;
    if (clearSize > largestClearSize) {
        throw fileError("cannot encrypt input file", clearName,
                        std::to_string(clearSize) + " bytes, more than the size field can state (" +
                            std::to_string(largestClearSize) + ")");
    }
    OutputFile output(cryptName, input);
    try {
        encodeMimeStream(
            cipher, clearSize,
            [&](std::uint8_t* buffer, std::size_t capacity) {
                return input.read(buffer, capacity);
            },
            [&](const std::uint8_t* data, std::size_t size) { output.write(data, size); });
    } catch (const MalformedInput& error) {
        throw fileError("cannot read input file", clearName, error.what());
    }
    output.commit();
}

std::optional<std::string> decodeMimeFile(MorvelCipher& cipher, const std::string& clearName,
                                          const std::string& cryptName) {
    InputFile input(cryptName);
    OutputFile output(clearName, input);
    DecodedCount decoded{};
    try {
        decoded = decodeMimeStream(
            cipher,
            [&](std::uint8_t* buffer, std::size_t capacity) {
                return input.read(buffer, capacity);
            },
            [&](const std::uint8_t* data, std::size_t size) { output.write(data, size); });
    } catch (const MalformedInput& error) {
        throw fileError("malformed crypt file", cryptName, error.what());
    }
    output.commit();
    if (decoded.written < decoded.stated) {
        return "crypt file '" + cryptName + "' may be cut short: its body holds " +
               std::to_string(decoded.written) + " bytes, its size field states " +
               std::to_string(decoded.stated);
    }
    return std::nullopt;
}

}  // namespace morvel::tools
