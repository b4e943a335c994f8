// pelvane: encrypts a file into printable base64 text with a size field, and back.

#include "front_end.h"
#include "pelvane_form.h"
#include "report.h"

int main(int argc, char** argv) {
    using namespace morvel::tools;
    // A minimumArgc of 4 requires the mode, the clear file and the crypt file. The usage exits
    // with 0 and a finished run with 1. Because printsResult is false, a lost progress line does
    // not stop the work.
    static const ToolProfile profile{"pelvane",
                                     {"File encryption using the MORVEL-Algorithm and MIME coding.",
                                      "One of the MORVEL cipher programs, for Linux.",
                                      "Pelvane produces a MIME coded encrypted/decrypted file.",
                                      "Usage: Pelvane -e|d <clearfile> <cryptfile> ",
                                      "-e encrypts an clear file, -d decrypts a crypted file."},
                                     4,
                                     0,
                                     1,
                                     false};
    return runTool(
        profile, argc, argv,
        [](morvel::MorvelCipher& cipher, const morvel::KeyMaterial&, bool encrypting, char** args) {
            if (encrypting) {
                // Encrypting reads args[2] and writes args[3]. Decrypting reads args[3] and writes
                // args[2].
                encodeMimeFile(cipher, args[2], args[3]);
            } else if (const auto warning = decodeMimeFile(cipher, args[2], args[3])) {
                // The warning about a body shorter than its size field comes after the output is
                // committed, and the run still returns runStatus.
                morvel::report::warning(profile.name, *warning);
            }
        });
}
