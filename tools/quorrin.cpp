// quorrin: encrypts a file into cipher bytes of the same length, and back.

#include "front_end.h"
#include "quorrin_form.h"

int main(int argc, char** argv) {
    using namespace morvel::tools;
    static const ToolProfile profile{"quorrin",
                                     {"File encryption using the MORVEL-Algorithm.",
                                      "One of the MORVEL cipher programs, for Linux.",
                                      "Quorrin produces an encrypted/decrypted file.",
                                      "Usage: Quorrin -e|d <clearfile> <cryptfile> ",
                                      "-e encrypts an clear file, -d decrypts a crypted file."},
                                     4,
                                     0,
                                     1,
                                     false};
    return runTool(
        profile, argc, argv,
        [](morvel::MorvelCipher& cipher, const morvel::KeyMaterial&, bool encrypting, char** args) {
            // The second argument always names the clear file, the third the crypt file.
            if (encrypting) {
                cryptFile(cipher, args[2], args[3]);
            } else {
                cryptFile(cipher, args[3], args[2]);
            }
        });
}
