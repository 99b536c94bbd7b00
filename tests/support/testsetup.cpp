// Linked into every test executable; runs before its main function.
#include "app/platform.h"

namespace {

// A touch build's windows meet a screen saver that agrees, whatever bus the
// test runs on, so the reply log holds only what the test is about; the
// tests of the keep-awake itself bring back the real one.
const bool agreeingScreenSaver = [] {
    Platform::setKeepAwakeService([] { return true; }, [] {});
    return true;
}();

} // namespace
