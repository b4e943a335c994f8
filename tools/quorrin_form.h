#pragma once

#include <string>

#include "byte_stream.h"
#include "morvel_cipher.h"

namespace morvel::tools {

// Combines every byte of `read` with the keystream and writes it: output byte k
// is input byte k XOR keystream byte k, and the output has the input's length.
void cryptStream(MorvelCipher& cipher, const ReadBytes& read, const WriteBytes& write);

// Quorrin's transformation: encrypts and decrypts alike, from inputName into
// outputName; failures are ToolErrors naming the file.
void cryptFile(MorvelCipher& cipher, const std::string& inputName, const std::string& outputName);

}  // namespace morvel::tools
