// The main function of the display tests: it runs the test its first
// argument names, as the other folders' (tests/support/testmain.cpp) does,
// without the program's platform layer, which this executable does not link.
#include "testregistry.h"

#include <cstdio>
#include <map>
#include <string>

namespace {

// Filled during static initialisation: a function's static, not a global.
std::map<std::string, TestMain>& displayTests()
{
    static std::map<std::string, TestMain> tests;
    return tests;
}

std::string displayTestName(const char* sourceFile)
{
    std::string name = sourceFile;
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const auto dot = name.find('.'); dot != std::string::npos)
        name.erase(dot);
    return name;
}

} // namespace

bool registerTestMain(const char* sourceFile, TestMain main)
{
    const bool added = displayTests().emplace(displayTestName(sourceFile), main).second;
    if (!added)
        std::fprintf(stderr, "test %s registered twice\n", displayTestName(sourceFile).c_str());
    return added;
}

int main(int argc, char* argv[])
{
    const auto test = argc < 2 ? displayTests().end() : displayTests().find(argv[1]);
    if (test == displayTests().end()) {
        std::fprintf(stderr, "usage: %s <test> [Qt Test options]\ntests:\n", argv[0]);
        for (const auto& entry : displayTests())
            std::fprintf(stderr, "  %s\n", entry.first.c_str());
        return 2;
    }
    // The test sees the command line without its name.
    for (int i = 1; i + 1 < argc; ++i)
        argv[i] = argv[i + 1];
    argv[argc - 1] = nullptr;
    return test->second(argc - 1, argv);
}
