/*
 * Passes a file through the keystream chunk by chunk. cryptFile opens the input and an output
 * built with it, and cryptStream gives three Chunk buffers to pipeChunks with a fill, a cipher and
 * a write step. Output byte k is input byte k XOR keystream byte k.
 */
#include "quorrin_form.h"

#include <array>
#include <vector>

#include "chunk_pipeline.h"
#include "file_io.h"

namespace morvel::tools {

namespace {

// Its buffer is taken when the chunk is first filled.
struct Chunk {
    std::vector<std::uint8_t> bytes;
    std::size_t count = 0;
};

}  // namespace

void cryptStream(MorvelCipher& cipher, const ReadBytes& read, const WriteBytes& write) {
    std::array<Chunk, 3> chunks;
    pipeChunks(
        chunks,
        [&](Chunk& chunk) {
            chunk.bytes.resize(chunkBytes);
            // The last read may return fewer than chunkBytes; only those count bytes are ciphered
            // and written, so the output keeps the input's length.
            chunk.count = read(chunk.bytes.data(), chunk.bytes.size());
            // The fill reports false once a read yields no bytes.
            return chunk.count != 0;
        },
        [&](Chunk& chunk) { cipher.applyKeystream(chunk.bytes.data(), chunk.count); },
        [&](const Chunk& chunk) { write(chunk.bytes.data(), chunk.count); });
}

void cryptFile(MorvelCipher& cipher, const std::string& inputName, const std::string& outputName) {
    InputFile input(inputName);
    OutputFile output(outputName, input);
    cryptStream(
        cipher,
        [&](std::uint8_t* buffer, std::size_t capacity) { return input.read(buffer, capacity); },
        [&](const std::uint8_t* data, std::size_t size) { output.write(data, size); });
    // Reached only after every chunk has been written; an exception from the stream skips the
    // commit.
    output.commit();
}

}  // namespace morvel::tools
