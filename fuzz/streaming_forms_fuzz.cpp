// Pelvane's and Quorrin's streaming transformations, through the tools' own
// entry points, against one-shot references written from the file forms:
// Quorrin's output is the input combined with the keystream; Pelvane's crypt
// text is the ten-character size field and the base64 groups of the input and
// its zero filler combined with the keystream, and decrypting reads the groups
// the count needs, skipping line breaks and refusing any other damage. The
// fuzz build makes the chunks small, so that these inputs cross many chunk
// edges and run on the helper thread. Each input also decrypts its crypt text
// after an edit (a line break, a character outside the alphabet, a cut, a
// changed count) and itself as a crypt text; a failing read or write must
// reach the caller.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chunk_pipeline.h"
#include "fuzz_support.h"
#include "morvel_cipher.h"
#include "pelvane_form.h"
#include "quorrin_form.h"

namespace {

using morvel::KeystreamPath;
using morvel::MorvelCipher;
using morvel::fuzz::expect;
using morvel::fuzz::InputReader;
using morvel::tools::MalformedInput;

using Bytes = std::vector<std::uint8_t>;

// The reference's own copy of the alphabet and of the blanks a size field may
// start with.
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t fieldWidth = 10;

bool isBlank(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

// A character's position in the alphabet, -1 for any other character.
int valueOf(std::uint8_t c) {
    for (int k = 0; k < 64; ++k) {
        if (static_cast<std::uint8_t>(alphabet[k]) == c) return k;
    }
    return -1;
}

// One cipher state on a small parameter set for each keystream path, and the
// keystream itself, drawn one byte at a time from a state on the step-by-step
// path that is never repositioned.
class Fixture {
  public:
    Fixture() {
        morvel::ParameterSet params;
        // Short, as every run starts with a re-key.
        params.lengths = {2, 3, 4, 5, 6, 7, 8, 9};
        for (std::size_t r = 0; r < 8; ++r) {
            params.taps[r] = {params.lengths[r], (params.lengths[r] + 1) / 2, 1};
        }
        params.tabManip = 1;
        params.prerun = 2;
        material_.key.resize(params.keyLength());
        for (std::size_t i = 0; i < material_.key.size(); ++i) {
            material_.key[i] = static_cast<std::uint8_t>(i * 29 + 3);
        }
        material_.keyBlock.fill(0xA5);

        source_ = std::make_unique<MorvelCipher>(morvel::Dialect::Tools, params);
        source_->setKeystreamPath(KeystreamPath::Stepwise);
        source_->setKey(material_);
        for (const KeystreamPath path : morvel::fuzz::availablePaths()) {
            ciphers_.push_back(std::make_unique<MorvelCipher>(morvel::Dialect::Tools, params));
            ciphers_.back()->setKeystreamPath(path);
            ciphers_.back()->setKey(material_);
        }
    }

    // A cipher at keystream byte 0.
    MorvelCipher& cipher(std::size_t which) {
        MorvelCipher& cipher = *ciphers_[which % ciphers_.size()];
        cipher.seek(material_, 0);
        return cipher;
    }
    KeystreamPath path(std::size_t which) const {
        return ciphers_[which % ciphers_.size()]->keystreamPath();
    }

    // Keystream byte k.
    std::uint8_t keystream(std::size_t k) {
        while (keystream_.size() <= k) keystream_.push_back(source_->nextByte());
        return keystream_[k];
    }

  private:
    morvel::KeyMaterial material_;
    std::unique_ptr<MorvelCipher> source_;
    Bytes keystream_;
    std::vector<std::unique_ptr<MorvelCipher>> ciphers_;
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

Bytes quorrinReference(const Bytes& input) {
    Bytes output(input.size());
    for (std::size_t k = 0; k < input.size(); ++k) {
        output[k] = static_cast<std::uint8_t>(input[k] ^ fixture().keystream(k));
    }
    return output;
}

Bytes pelvaneEncryptReference(const Bytes& clear) {
    std::string field = std::to_string(clear.size());
    field.resize(std::max(field.size(), fieldWidth), ' ');
    Bytes text(field.begin(), field.end());
    for (std::size_t k = 0; k < clear.size(); k += 3) {
        std::uint32_t bits = 0;
        for (std::size_t i = k; i < k + 3; ++i) {
            const std::uint8_t byte = i < clear.size() ? clear[i] : 0;
            bits = (bits << 8) | static_cast<std::uint8_t>(byte ^ fixture().keystream(i));
        }
        for (int shift = 18; shift >= 0; shift -= 6) {
            text.push_back(static_cast<std::uint8_t>(alphabet[(bits >> shift) & 0x3F]));
        }
    }
    return text;
}

struct Decryption {
    std::uint64_t count = 0;     // the size field's count
    std::optional<Bytes> clear;  // nothing when the text must be refused
};

// The size field's count, then the characters of the groups that the count
// needs, line breaks among them skipped: any other character there, or a
// text that ends inside such a group, is refused. Those groups are decoded,
// combined with the keystream and cut to the count; a body that holds fewer
// groups gives what it holds.
Decryption pelvaneDecryptReference(const Bytes& text) {
    Decryption result;
    std::size_t i = 0;
    const std::size_t fieldEnd = std::min(text.size(), fieldWidth);
    while (i < fieldEnd && isBlank(text[i])) ++i;
    if (text.size() < fieldWidth || i == fieldEnd || !isDigit(text[i])) return result;
    for (; i < fieldEnd && isDigit(text[i]); ++i)
        result.count = result.count * 10 + (text[i] - '0');

    const std::uint64_t needed = (result.count + 2) / 3 * 4;
    Bytes characters;
    for (i = fieldWidth; i < text.size() && characters.size() < needed; ++i) {
        if (text[i] == '\r' || text[i] == '\n') continue;
        if (valueOf(text[i]) < 0) return result;
        characters.push_back(text[i]);
    }
    if (characters.size() % 4 != 0) return result;
    Bytes clear;
    for (std::size_t g = 0; g < characters.size(); g += 4) {
        const std::uint32_t bits = (valueOf(characters[g]) << 18) |
                                   (valueOf(characters[g + 1]) << 12) |
                                   (valueOf(characters[g + 2]) << 6) | valueOf(characters[g + 3]);
        for (int shift = 16; shift >= 0; shift -= 8) {
            const std::size_t k = clear.size();
            clear.push_back(static_cast<std::uint8_t>((bits >> shift) ^ fixture().keystream(k)));
        }
    }
    if (clear.size() > result.count) clear.resize(result.count);
    result.clear = std::move(clear);
    return result;
}

// A read or write that fails on purpose, to see the failure reach the caller.
struct InjectedFailure {};

// In-memory streams for the tools' entry points: reads of at most `step`
// bytes, and a failure at the read or write call numbered `failAt` when set.
struct Streams {
    std::size_t step = SIZE_MAX;
    std::optional<std::size_t> failReadAt;
    std::optional<std::size_t> failWriteAt;

    template <typename Transform>
    Bytes run(const Bytes& input, Transform transform) const {
        std::size_t offset = 0;
        std::size_t reads = 0;
        std::size_t writes = 0;
        Bytes output;
        const morvel::tools::ReadBytes read = [&](std::uint8_t* buffer, std::size_t capacity) {
            if (failReadAt && reads++ == *failReadAt) throw InjectedFailure{};
            const std::size_t count = std::min({capacity, step, input.size() - offset});
            std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(offset), count, buffer);
            offset += count;
            return count;
        };
        const morvel::tools::WriteBytes write = [&](const std::uint8_t* data, std::size_t size) {
            if (failWriteAt && writes++ == *failWriteAt) throw InjectedFailure{};
            output.insert(output.end(), data, data + size);
        };
        transform(read, write);
        return output;
    }
};

class Check {
  public:
    Check(std::size_t which, Streams streams) : which_(which), streams_(streams) {}

    KeystreamPath path() const { return fixture().path(which_); }

    Bytes quorrin(const Bytes& input) {
        MorvelCipher& cipher = fixture().cipher(which_);
        const Bytes output = streams_.run(input, [&](const auto& read, const auto& write) {
            morvel::tools::cryptStream(cipher, read, write);
        });
        expect(cipher.position() == input.size(), "quorrin keystream drawn", cipher.keystreamPath(),
               cipher.position());
        return output;
    }

    Bytes encrypt(const Bytes& clear, std::uint64_t declaredSize) {
        MorvelCipher& cipher = fixture().cipher(which_);
        const Bytes text = streams_.run(clear, [&](const auto& read, const auto& write) {
            morvel::tools::encodeMimeStream(cipher, declaredSize, read, write);
        });
        expect(cipher.position() == (declaredSize + 2) / 3 * 3, "pelvane keystream drawn",
               cipher.keystreamPath(), cipher.position());
        return text;
    }

    // The decrypted bytes, or nothing when the decoder refused the text.
    std::optional<Bytes> decrypt(const Bytes& text) {
        MorvelCipher& cipher = fixture().cipher(which_);
        try {
            morvel::tools::DecodedCount counted{};
            Bytes clear = streams_.run(text, [&](const auto& read, const auto& write) {
                counted = morvel::tools::decodeMimeStream(cipher, read, write);
            });
            expect(counted.written == clear.size(), "pelvane count of bytes written", path());
            stated_ = counted.stated;
            return clear;
        } catch (const MalformedInput&) {
            return std::nullopt;
        }
    }

    void decryptAgainstReference(const Bytes& text) {
        const Decryption expected = pelvaneDecryptReference(text);
        const std::optional<Bytes> actual = decrypt(text);
        expect(actual == expected.clear, "pelvane decryption", path());
        expect(!actual || stated_ == expected.count, "pelvane count stated", path());
    }

  private:
    std::size_t which_;
    Streams streams_;
    std::uint64_t stated_ = 0;  // the count the last completed decryption read
};

// Byte counts near the chunk edges are what the fuzzer should reach often.
const std::size_t readSteps[] = {SIZE_MAX,
                                 1,
                                 2,
                                 3,
                                 7,
                                 morvel::tools::chunkBytes - 1,
                                 morvel::tools::chunkBytes,
                                 morvel::tools::chunkBytes + 1};

Bytes edited(Bytes text, std::uint8_t kind, std::uint8_t a, std::uint8_t b) {
    const std::size_t body = text.size() - fieldWidth;
    const auto at = [&](std::size_t offset) {
        return text.begin() + static_cast<std::ptrdiff_t>(fieldWidth + offset);
    };
    switch (kind) {
        case 1:
            text.insert(at(a % (body + 1)), '\n');
            break;
        case 2:
            text.insert(at(a % (body + 1)), {'\r', '\n'});
            break;
        case 3:
            if (body > 0) *at(a % body) = b;
            break;
        case 4:
            text.erase(at(body - std::min<std::size_t>(body, a % 8)), text.end());
            break;
        case 5:
            if (b % 3 == 0) {
                text.push_back('\n');
            } else if (b % 3 == 1) {
                text.insert(text.end(), {'\r', '\n'});
            } else {
                text.insert(text.end(), 1 + a % 5, b);
            }
            break;
        case 6: {
            // Another count, perhaps after blanks, or no count at all.
            const std::int64_t count =
                static_cast<std::int64_t>(body / 4 * 3) + static_cast<std::int8_t>(a);
            std::string field = (b & 1) ? " " : "";
            field += (b & 2) ? std::string("x") : std::to_string(std::max<std::int64_t>(0, count));
            field.resize(fieldWidth, ' ');
            std::copy(field.begin(), field.end(), text.begin());
            break;
        }
        case 7:
            if (body > 0) *at(a % body) = 0;
            break;
        default:
            break;
    }
    return text;
}

}  // namespace

// Inputs across a dozen chunks from the first run on: grown slowly from a
// few bytes, as libFuzzer would, they would stay within two chunks for most
// of a short run.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    morvel::fuzz::addDefaultFlags(argc, argv, {"-len_control=0", "-max_len=600"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader in(data, size);
    const std::uint8_t flags = in.byte();
    const std::uint8_t a = in.byte();
    const std::uint8_t b = in.byte();
    const std::uint8_t failure = in.byte();
    const auto sizeChange = static_cast<std::int8_t>(in.byte());
    const Bytes clear = in.bytes(in.remaining());

    Streams streams;
    streams.step = readSteps[(flags >> 2) & 7];
    Check check(flags & 3, streams);

    const Bytes crypt = check.quorrin(clear);
    expect(crypt == quorrinReference(clear), "quorrin encryption", check.path());
    expect(check.quorrin(crypt) == clear, "quorrin decryption", check.path());

    const Bytes text = check.encrypt(clear, clear.size());
    expect(text == pelvaneEncryptReference(clear), "pelvane encryption", check.path());
    const std::optional<Bytes> back = check.decrypt(text);
    expect(back && *back == clear, "pelvane decryption of its own text", check.path());

    if (sizeChange != 0) {
        // A file that is shorter or longer than its size said when it was measured.
        const std::uint64_t declared = static_cast<std::uint64_t>(
            std::max<std::int64_t>(0, std::int64_t(clear.size()) + sizeChange));
        if (declared > clear.size()) {
            bool refused = false;
            try {
                check.encrypt(clear, declared);
            } catch (const MalformedInput&) {
                refused = true;
            }
            expect(refused, "pelvane encryption of a short input", check.path());
        } else {
            const Bytes head(clear.begin(), clear.begin() + static_cast<std::ptrdiff_t>(declared));
            expect(check.encrypt(clear, declared) == pelvaneEncryptReference(head),
                   "pelvane encryption of a prefix", check.path());
        }
    }

    check.decryptAgainstReference(edited(text, flags >> 5, a, b));
    check.decryptAgainstReference(clear);

    if (failure >= 0xC0) {
        // The failure at the read or write call numbered n; a stream with
        // fewer calls must complete as usual.
        Streams failing = streams;
        const std::size_t n = (failure >> 1) & 0x1F;
        (failure & 1 ? failing.failWriteAt : failing.failReadAt) = n;
        Check failingCheck(flags & 3, failing);
        const auto failed = [](auto run) {
            try {
                run();
            } catch (const InjectedFailure&) {
                return true;
            }
            return false;
        };
        const bool quorrinFailed = failed([&] {
            expect(failingCheck.quorrin(clear) == crypt, "quorrin run that did not fail",
                   check.path());
        });
        const bool pelvaneFailed = failed([&] {
            expect(failingCheck.encrypt(clear, clear.size()) == text,
                   "pelvane run that did not fail", check.path());
        });
        const bool decryptFailed = failed([&] {
            expect(failingCheck.decrypt(text) == clear, "pelvane decryption that did not fail",
                   check.path());
        });
        // The first read and the first write come in every run but these:
        // encrypting reads nothing of an empty input, and an empty input and
        // its crypt text write nothing but the size field.
        if (n == 0) {
            const bool empty = clear.empty();
            const bool expected[3] = {!empty || !(failure & 1), !empty || (failure & 1),
                                      !empty || !(failure & 1)};
            expect(quorrinFailed == expected[0] && pelvaneFailed == expected[1] &&
                       decryptFailed == expected[2],
                   "a failing first call", check.path());
        }
    }
    return 0;
}
