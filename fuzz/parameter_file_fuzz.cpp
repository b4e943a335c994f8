// Any parameter file, in either dialect:
//  - the reader never fails and never throws;
//  - the set it reads, printed as a parameter file of the same dialect and
//    read back, is the same set, and that reading runs to the end;
//  - reading in small pieces gives what reading at once gives, and a read
//    error after n bytes gives the set that the first n bytes give;
//  - a set that passes the limits keys and runs without leaving its
//    registers, tables or buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "failing_source.h"
#include "morvel_cipher.h"

namespace {

using morvel::Dialect;
using morvel::ParameterSet;

ParameterSet readText(const std::string& text, Dialect dialect) {
    std::istringstream in(text);
    ParameterSet params;
    morvel::readParameters(in, dialect, params);
    return params;
}

// The set as a parameter file: decimal numbers, which both dialects read, and
// the table parameters as characters; a set read from a file holds no
// whitespace byte among them.
std::string print(const ParameterSet& params) {
    std::string text = "# printed\nlengths";
    for (const std::uint32_t length : params.lengths) text += " " + std::to_string(length);
    text += "\ntaps";
    for (const auto& registerTaps : params.taps) {
        for (const std::uint32_t tap : registerTaps) text += " " + std::to_string(tap);
    }
    text += "\ntables ";
    for (const auto& table : params.tableParams) {
        for (const std::uint8_t byte : table) text += static_cast<char>(byte);
    }
    text += "\ntab_manip " + std::to_string(params.tabManip);
    text += "\nprerun " + std::to_string(params.prerun) + "\n";
    return text;
}

void checkReading(const std::string& text, Dialect dialect, const ParameterSet& params,
                  std::size_t cut, std::size_t piece) {
    std::istringstream whole(text);
    ParameterSet once;
    const morvel::ParameterReading atOnce = morvel::readParameters(whole, dialect, once);

    morvel::ByteInput pieces(morvel::failingSource(text, text.size(), piece));
    ParameterSet inPieces;
    const morvel::ParameterReading piecewise = morvel::readParameters(pieces, dialect, inPieces);
    if (!(inPieces == params) || !(once == params) || !(piecewise.stop == atOnce.stop)) {
        std::abort();
    }

    if (cut < text.size()) {
        morvel::ByteInput failing(morvel::failingSource(text, cut, piece));
        ParameterSet beforeError;
        const morvel::ParameterReading broken =
            morvel::readParameters(failing, dialect, beforeError);
        if (!(beforeError == readText(text.substr(0, cut), dialect))) std::abort();
        // The reading stops, at the error or earlier: it cannot run to the end.
        if (!broken.stop) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const Dialect dialect : {Dialect::Window, Dialect::Tools}) {
        ParameterSet params = readText(text, dialect);

        // Where a read error strikes and how the input is cut into pieces come
        // from the input itself, so the fuzzer can steer them.
        const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
        const std::size_t piece = 1 + (size == 0 ? 0 : data[size - 1] % 7);
        checkReading(text, dialect, params, cut, piece);

        const std::string printed = print(params);
        std::istringstream again(printed);
        ParameterSet reread;
        const morvel::ParameterReading reading = morvel::readParameters(again, dialect, reread);
        if (!(reread == params) || reading.stop || !reading.lengthsGiven) std::abort();

        try {
            morvel::checkLimits(params, dialect);
        } catch (const morvel::ParameterError&) {
            continue;
        }
        // Keep each run short: the shape matters here, not long set-ups.
        if (params.keyLength() > 4096) continue;
        params.prerun %= 512;
        morvel::MorvelCipher cipher(dialect, params);
        morvel::KeyMaterial material;
        material.key.assign(cipher.keyLength(), 0x5A);
        material.keyBlock.fill(0xC3);
        cipher.setKey(material);
        for (int i = 0; i < 64; ++i) cipher.nextByte();
        cipher.seek(material, 3);
        cipher.nextByte();
    }
    return 0;
}
