// Name, version, desktop id and variant as the build states them. They live in a
// file of their own that includes nothing, so a new version recompiles one
// small file and not the layer's unit.
#pragma once

namespace BuildInfo {

extern const char Name[];
extern const char Version[];
extern const char DesktopId[];
// "Touch" in the touch build, empty in the desktop build.
extern const char Variant[];

} // namespace BuildInfo
