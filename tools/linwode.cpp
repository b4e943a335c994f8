// linwode: encrypts one string into base64 text, or decrypts such text, and
// prints both forms.

#include "front_end.h"
#include "linwode_form.h"

// The mode argument picks the direction through isEncryptMode, so only its second character
// counts; the string itself is args[2].
int main(int argc, char** argv) {
    using namespace morvel::tools;
    // A minimumArgc of 3 requires the program name, the mode and the string. Fewer arguments print
    // the usage and exit with 255, and a finished run exits with 0. Because printsResult is true,
    // a failed write of the progress line is a failure.
    static const ToolProfile profile{
        "linwode",
        {"String encryptor using the MORVEL-Algorithm and MIME coding.",
         "One of the MORVEL cipher programs, for Linux.",
         "Linwode returns an encrypted/decrypted string (max 255 bytes).",
         "Usage: Linwode -e|d <string> ",
         "-e encrypts an clear string, -d decrypts a crypted string"},
        3,
        255,
        0,
        true};
    return runTool(profile, argc, argv,
                   [](morvel::MorvelCipher& cipher, const morvel::KeyMaterial& keyMaterial,
                      bool encrypting, char** args) {
                       const LinwodeLines lines =
                           encrypting ? encodeMimeString(cipher, args[2])
                                      : decodeMimeString(cipher, keyMaterial, args[2]);
                       // Both forms are printed in either direction. A failed write throws
                       // ToolError, and runTool reports it and returns failureStatus.
                       writeLine("Plain: " + lines.plain);
                       writeLine("Crypt: " + lines.crypt);
                   });
}
