// Known-answer keystream vectors from tests/data/keystream.vec, and the
// properties every vector must keep on every keystream path: chunked output
// equals one-shot output, seek equals a straight run, seek(0) restores the state
// right after key set-up, encrypting twice gives the input back, both dialects
// agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "keystream_checks.h"
#include "morvel_cipher.h"

namespace morvel {
namespace {

// MORVEL_TEST_DATA_DIR names the folder holding keystream.vec and every key file a vector names.
const std::string dataDir = MORVEL_TEST_DATA_DIR;

// One bracketed section of keystream.vec; out is compared after skip keystream bytes have been
// drawn.
struct Vector {
    std::string name;
    ParameterSet params;
    KeyMaterial material;
    std::uint32_t skip = 0;
    std::vector<std::uint8_t> out;
};

// Two hex digits per byte, so "0aff" gives 0x0A, 0xFF; an odd length throws and empty text gives
// no bytes.
std::vector<std::uint8_t> fromHex(const std::string& text) {
    if (text.size() % 2 != 0) throw std::runtime_error("odd hex length");
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

template <typename T>
std::vector<T> numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<T> values;
    // Read as long long and then narrowed to T; reading stops at the first word that is not a
    // number, so a stray word shortens the list and the count check in makeVector fails.
    long long value = 0;
    while (in >> value) values.push_back(static_cast<T>(value));
    return values;
}

// fields is a copy: take() erases each field it uses, so whatever remains at the end is a field no
// vector knows, and a missing one throws with the vector's name.
Vector makeVector(const std::string& name, std::map<std::string, std::string> fields) {
    auto take = [&](const std::string& key) {
        auto it = fields.find(key);
        if (it == fields.end()) throw std::runtime_error(name + ": missing field " + key);
        std::string value = it->second;
        fields.erase(it);
        return value;
    };
    Vector v;
    v.name = name;
    const auto lengths = numbers<std::uint32_t>(take("Lengths"));
    const auto taps = numbers<std::uint32_t>(take("Taps"));
    const auto tables = fromHex(take("Tables"));
    // Eight lengths, three taps per register and six table bytes for each of the eleven tables.
    if (lengths.size() != 8 || taps.size() != 24 || tables.size() != 66) {
        throw std::runtime_error(name + ": wrong count of lengths, taps or tables");
    }
    for (int r = 0; r < 8; ++r) {
        v.params.lengths[r] = lengths[r];
        // Taps are listed register by register: register 2's taps are entries 6, 7 and 8.
        for (int k = 0; k < 3; ++k) v.params.taps[r][k] = taps[r * 3 + k];
    }
    for (int t = 0; t < 11; ++t) {
        for (int k = 0; k < 6; ++k) v.params.tableParams[t][k] = tables[t * 6 + k];
    }
    v.params.tabManip = std::stoi(take("TabManip"));
    v.params.prerun = static_cast<std::uint32_t>(std::stoul(take("Prerun")));
    v.skip = static_cast<std::uint32_t>(std::stoul(take("Skip")));
    v.out = fromHex(take("Out"));

    // A vector gives its key either as a key file read over a prefill of DefaultKeyByte, as the
    // loader fills what a file lacks, or as hex Key and a KeyBlock of exactly 256 bytes.
    if (fields.count("KeyFile")) {
        const auto fill =
            static_cast<std::uint8_t>(std::stoul(take("DefaultKeyByte"), nullptr, 16));
        // The key is as long as these parameters ask, so a short key file leaves fill bytes in
        // both key and block.
        v.material.key.assign(v.params.keyLength(), fill);
        v.material.keyBlock.fill(fill);
        std::ifstream file(dataDir + "/" + take("KeyFile"), std::ios::binary);
        if (!file) throw std::runtime_error(name + ": key file missing");
        readKeyMaterial(file, v.material);
    } else {
        v.material.key = fromHex(take("Key"));
        const auto block = fromHex(take("KeyBlock"));
        if (block.size() != 256) throw std::runtime_error(name + ": key block is not 256 bytes");
        std::copy(block.begin(), block.end(), v.material.keyBlock.begin());
    }
    if (!fields.empty())
        throw std::runtime_error(name + ": unknown field " + fields.begin()->first);
    return v;
}

// Lines are blank, # comments, a [name] header or "field = value" with blanks around the equals
// sign; a field before any header, a duplicate name and a repeated field all throw.
std::vector<Vector> loadVectors() {
    std::ifstream in(dataDir + "/keystream.vec");
    if (!in) throw std::runtime_error("keystream.vec not found");
    std::vector<Vector> vectors;
    std::set<std::string> names;
    std::string section;
    std::map<std::string, std::string> fields;
    // Builds the section read so far; at the first header the section is still empty, so nothing
    // is built.
    auto flush = [&] {
        if (!section.empty()) vectors.push_back(makeVector(section, fields));
        fields.clear();
    };
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            flush();
            section = line.substr(1, line.size() - 2);
            if (!names.insert(section).second) throw std::runtime_error("duplicate " + section);
            continue;
        }
        const auto eq = line.find(" = ");
        if (section.empty() || eq == std::string::npos)
            throw std::runtime_error("bad line: " + line);
        if (!fields.emplace(line.substr(0, eq), line.substr(eq + 3)).second) {
            throw std::runtime_error(section + ": repeated field in line " + line);
        }
    }
    flush();
    return vectors;
}

const std::vector<Vector>& vectors() {
    // Parsed once on first use and shared by every test; if parsing throws, the next call tries
    // again.
    static const std::vector<Vector> all = loadVectors();
    return all;
}

std::vector<std::uint8_t> take(MorvelCipher& cipher, std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = cipher.nextByte();
    return bytes;
}

// Runs a check for every vector on every keystream path this processor has; a
// failure names both.
template <class Check>
void onEveryPath(Check check) {
    // Paths form the outer loop, so every vector runs on one path before the next path starts.
    for (const KeystreamPath path : availablePaths()) {
        for (const Vector& v : vectors()) {
            SCOPED_TRACE(testing::Message()
                         << v.name << " on the " << keystreamPathName(path) << " path");
            check(path, v);
        }
    }
}

// Window is the default dialect; the path is chosen before the key is set.
std::unique_ptr<MorvelCipher> keyed(const Vector& v, KeystreamPath path,
                                    Dialect dialect = Dialect::Window) {
    auto cipher = std::make_unique<MorvelCipher>(dialect, v.params);
    cipher->setKeystreamPath(path);
    cipher->setKey(v.material);
    return cipher;
}

TEST(KeystreamVectors, FileHoldsTheExpectedVectors) {
    // At least ten vectors, so an empty or truncated file fails here instead of leaving the other
    // tests nothing to check.
    EXPECT_GE(vectors().size(), 10u);
}

// The bytes, and the state the accessors show afterwards.
TEST(KeystreamVectors, StraightRunGivesOut) {
    onEveryPath([](KeystreamPath path, const Vector& v) {
        const auto cipher = keyed(v, path);
        // Skips one byte at a time, so this test never uses seek.
        for (std::uint32_t i = 0; i < v.skip; ++i) cipher->nextByte();
        EXPECT_EQ(take(*cipher, v.out.size()), v.out);
        EXPECT_EQ(cipher->position(), v.skip + v.out.size());

        reference::Cipher expected = keyedReference(v.params, v.material);
        // The reference seeks to where the cipher stopped, so the comparison covers the state
        // after skip plus out bytes.
        expected.seek(v.material.key, v.material.keyBlock, cipher->position());
        EXPECT_TRUE(sameState(*cipher, expected));
    });
}

TEST(KeystreamVectors, ToolsDialectGivesTheSameKeystream) {
    onEveryPath([](KeystreamPath path, const Vector& v) {
        const auto cipher = keyed(v, path, Dialect::Tools);
        cipher->seek(v.material, v.skip);
        EXPECT_EQ(take(*cipher, v.out.size()), v.out);
    });
}

TEST(KeystreamVectors, SeekForwardAndBackwardGiveOut) {
    onEveryPath([](KeystreamPath path, const Vector& v) {
        const auto cipher = keyed(v, path);
        cipher->seek(v.material, v.skip);  // forward from 0
        EXPECT_EQ(take(*cipher, v.out.size()), v.out);
        // Seeking 7 past skip and then back makes the second seek a backward one.
        cipher->seek(v.material, v.skip + 7);
        cipher->seek(v.material, v.skip);  // backward: a re-key
        EXPECT_EQ(cipher->position(), v.skip);
        EXPECT_EQ(take(*cipher, v.out.size()), v.out);

        // Back to 0: the state right after key set-up, and Out again.
        cipher->seek(v.material, 0);
        // seek(0) must leave exactly the state of a freshly keyed reference.
        EXPECT_TRUE(sameState(*cipher, keyedReference(v.params, v.material)));
        cipher->seek(v.material, v.skip);
        EXPECT_EQ(take(*cipher, v.out.size()), v.out);
    });
}

// Chunks of every size from 0 up, drawn in turn by generate(), applyKeystream()
// and nextByte(), give the bytes of one call.
TEST(KeystreamVectors, ChunkedOutputEqualsOneShot) {
    onEveryPath([](KeystreamPath path, const Vector& v) {
        const auto oneShot = keyed(v, path);
        oneShot->seek(v.material, v.skip);
        std::vector<std::uint8_t> whole(v.out.size());
        oneShot->generate(whole.data(), whole.size());
        EXPECT_EQ(whole, v.out);

        const auto chunked = keyed(v, path);
        chunked->seek(v.material, v.skip);
        std::vector<std::uint8_t> out(v.out.size());
        std::size_t done = 0;
        // Chunk sizes grow 0, 1, 2, ... and are cut at what remains, and the method cycles
        // generate, applyKeystream, nextByte. Example for 10 bytes: generate 0, apply 1, nextByte
        // 2, generate 3, apply 4. Chunk 0 also exercises a zero-length call.
        for (std::size_t chunk = 0; done < out.size(); ++chunk) {
            const std::size_t n = std::min(chunk, out.size() - done);
            switch (chunk % 3) {
                case 0:
                    chunked->generate(out.data() + done, n);
                    break;
                case 1:
                    chunked->applyKeystream(out.data() + done, n);  // zeros in, keystream out
                    break;
                default:
                    for (std::size_t i = 0; i < n; ++i) out[done + i] = chunked->nextByte();
            }
            done += n;
        }
        EXPECT_EQ(out, v.out);
        EXPECT_EQ(chunked->position(), v.skip + v.out.size());
    });
}

TEST(KeystreamVectors, EncryptingTwiceGivesTheInputBack) {
    onEveryPath([](KeystreamPath path, const Vector& v) {
        const auto cipher = keyed(v, path);
        std::vector<std::uint8_t> data(300);
        // Byte i is i*31 mod 256.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31);
        const auto original = data;
        cipher->applyKeystream(data.data(), data.size());
        // The first 300 keystream bytes must not all be zero, or the data would pass unchanged.
        EXPECT_NE(data, original);
        // Back to the start, so the second pass uses the same keystream bytes as the first.
        cipher->seek(v.material, 0);
        cipher->applyKeystream(data.data(), data.size());
        EXPECT_EQ(data, original);
    });
}

}  // namespace
}  // namespace morvel
