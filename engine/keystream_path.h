#pragma once

namespace morvel {

// The ways the cipher can produce its keystream. Every path gives the same bytes.
enum class KeystreamPath {
    Stepwise,  // the primitives driven one step at a time: the readable definition
    Portable,  // the fast generator in plain C++, for any x86-64 processor
    Avx2,      // the fast generator with AVX2 vector instructions
    Avx512,    // the same, built for AVX-512: 32 vector registers, byte permutes
};

// Every path, slowest first.
inline constexpr KeystreamPath allKeystreamPaths[] = {
    KeystreamPath::Stepwise, KeystreamPath::Portable, KeystreamPath::Avx2, KeystreamPath::Avx512};

// Defined with the fast generator, which knows what this processor can run.

// "stepwise", "portable", "avx2" or "avx512".
const char* keystreamPathName(KeystreamPath path);
// Whether this processor can run the path.
bool keystreamPathAvailable(KeystreamPath path);
// The fastest available path, unless the environment variable
// MORVEL_KEYSTREAM_PATH names another available one.
KeystreamPath defaultKeystreamPath();

}  // namespace morvel
