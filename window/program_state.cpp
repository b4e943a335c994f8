/*
 * Function-local statics: each object is built on its first call and shared after that.
 */
#include "program_state.h"

morvel::MorvelCipher& programCipher() {
    static morvel::MorvelCipher cipher(morvel::Dialect::Window);
    return cipher;
}

morvel::KeyMaterial& programKeyMaterial() {
    static morvel::KeyMaterial material;
    return material;
}
