// PMMorvel: encrypts and decrypts clipboard text in a window.

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>

#include "clipboard_window.h"
#include "iapplication.h"
#include "program_state.h"

namespace {

// The byte that fills key and key block where no key file supplies them.
constexpr std::uint8_t defaultKeyByte = MORVEL_WINDOW_DEFAULT_KEY_BYTE;

std::string parameterSource() {
    const char* name = std::getenv("MORVELPAR");
    if (name != nullptr && *name != '\0') return "parameter file '" + std::string(name) + "'";
    return "built-in parameter set";
}

// The one main window; it stays until the process ends.
ClipboardWindow* mainWindow = nullptr;

}  // namespace

// The command line carries nothing for this program.
int main() {
    try {
        morvel::MorvelCipher& cipher = programCipher();
        try {
            cipher.checkLimits();
        } catch (const morvel::ParameterError& error) {
            std::cerr << "pmmorvel: unusable " << parameterSource() << ": " << error.what() << '\n';
            return 1;
        }
        programKeyMaterial() = morvel::loadKeyMaterial(cipher.keyLength(), defaultKeyByte);
        cipher.setKey(programKeyMaterial());
        try {
            mainWindow = new ClipboardWindow(nullptr);
        } catch (const IException& failure) {
            std::cerr << "pmmorvel: cannot create the main window: " << failure.what() << '\n';
            return 1;
        }
        ICurrentApplication::current().run();
    } catch (const std::bad_alloc&) {
        std::cerr << "pmmorvel: not enough memory\n";
        return 1;
    }
    return 0;
}
