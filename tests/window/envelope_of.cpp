// Prints the envelope of its standard input as the window program makes it,
// under the same MORVELPAR and MORVELKEY: the expected result of the
// end-to-end test.

#include <cstdint>
#include <iostream>
#include <iterator>
#include <string>

#include "morvel_cipher.h"
#include "text_envelope.h"

int main() {
    std::string text(std::istreambuf_iterator<char>(std::cin), {});
    morvel::MorvelCipher cipher(morvel::Dialect::Window);
    cipher.checkLimits();
    morvel::KeyMaterial keys = morvel::loadKeyMaterial(
        cipher.keyLength(), static_cast<std::uint8_t>(MORVEL_WINDOW_DEFAULT_KEY_BYTE));
    cipher.setKey(keys);
    std::cout << morvel::encodeEnvelope(cipher, keys, text);
    return 0;
}
