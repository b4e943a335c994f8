#pragma once

namespace morvel {

// The ways the cipher can produce its keystream. Every path gives the same bytes.
enum class KeystreamPath {
    Stepwise,  // the primitives driven one step at a time: the readable definition
    Portable,  // the fast generator in plain C++, for any x86-64 processor
    Avx2,      // the fast generator with AVX2 vector instructions
};

// Defined with the fast generator, which knows what this processor can run.

// "stepwise", "portable" or "avx2".
const char* keystreamPathName(KeystreamPath path);
// Whether this processor can run the path.
bool keystreamPathAvailable(KeystreamPath path);
// The fastest available path, unless the environment variable
// MORVEL_KEYSTREAM_PATH names another available one.
KeystreamPath defaultKeystreamPath();

}  // namespace morvel
