// PMMorvel: encrypts and decrypts clipboard text in a window.

#include <sys/prctl.h>

#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "clipboard_window.h"
#include "iapplication.h"
#include "program_state.h"
#include "report.h"

namespace {

constexpr const char* programName = "pmmorvel";

// The byte that fills key and key block where no key file supplies them.
constexpr std::uint8_t defaultKeyByte = MORVEL_WINDOW_DEFAULT_KEY_BYTE;

// The one main window; it stays until the process ends.
ClipboardWindow* mainWindow = nullptr;

}  // namespace

// The command line carries nothing for this program.
int main() {
    namespace report = morvel::report;
    // A core dump would hold the key material and the texts: Ctrl-\ (SIGQUIT)
    // or a crash ends the program without leaving one.
    ::prctl(PR_SET_DUMPABLE, 0);
    try {
        morvel::MorvelCipher& cipher = programCipher();
        try {
            cipher.checkLimits();
        } catch (const morvel::ParameterError& error) {
            report::failure(programName,
                            report::unusableParameters(cipher.parameterReading(), error));
            return 1;
        }
        if (const auto warning = report::parameterWarning(cipher.parameterReading())) {
            report::warning(programName, *warning);
        }
        programKeyMaterial() = morvel::loadKeyMaterial(cipher.keyLength(), defaultKeyByte);
        if (const auto warning = report::keyFileWarning(programKeyMaterial())) {
            report::warning(programName, *warning);
        }
        cipher.setKey(programKeyMaterial());
        ICurrentApplication::current().setName("PMMorvel");
        try {
            mainWindow = new ClipboardWindow(nullptr);
        } catch (const IException& failure) {
            report::failure(programName,
                            std::string("cannot create the main window: ") + failure.what());
            return 1;
        }
        ICurrentApplication::current().run();
    } catch (const std::bad_alloc&) {
        report::failure(programName, report::notEnoughMemory);
        return 1;
    } catch (const std::exception& failure) {
        // The last line of defence: whatever else goes wrong is said, not thrown out of main.
        report::failure(programName, failure.what());
        return 1;
    } catch (...) {
        report::failure(programName, "unexpected failure");
        return 1;
    }
    return 0;
}
