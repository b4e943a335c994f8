#include "quorrin_form.h"

#include <vector>

#include "file_io.h"

namespace morvel::tools {

namespace {

constexpr std::size_t chunkSize = 256 * 1024;

}  // namespace

void cryptStream(MorvelCipher& cipher, const ReadBytes& read, const WriteBytes& write) {
    std::vector<std::uint8_t> buffer(chunkSize);
    for (;;) {
        const std::size_t count = read(buffer.data(), buffer.size());
        if (count == 0) {
            return;
        }
        cipher.applyKeystream(buffer.data(), count);
        write(buffer.data(), count);
    }
}

void cryptFile(MorvelCipher& cipher, const std::string& inputName, const std::string& outputName) {
    InputFile input(inputName);
    OutputFile output(outputName, input);
    cryptStream(
        cipher, [&](std::uint8_t* buffer, std::size_t capacity) { return input.read(buffer, capacity); },
        [&](const std::uint8_t* data, std::size_t size) { output.write(data, size); });
    output.commit();
}

}  // namespace morvel::tools
