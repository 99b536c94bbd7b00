/*
 * Holds the build's name, version, desktop id and variant as character arrays; the build stops
 * with an error when any of the four is not defined.
 */
#include "app/buildinfo.h"

#if !defined(KVR_NAME) || !defined(KVR_VERSION) || !defined(KVR_DESKTOP_ID) || !defined(KVR_VARIANT)
#error                                                                                             \
    "KVR_NAME, KVR_VERSION, KVR_DESKTOP_ID and KVR_VARIANT come from the build (src/app/CMakeLists.txt)"
#endif

namespace BuildInfo {

const char Name[] = KVR_NAME;
const char Version[] = KVR_VERSION;
const char DesktopId[] = KVR_DESKTOP_ID;
const char Variant[] = KVR_VARIANT;

} // namespace BuildInfo
