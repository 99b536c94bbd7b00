#include "testregistry.h"

#include <cstdio>
#include <map>
#include <string>

namespace {

// Filled during static initialisation, so it must exist before the first
// registration: a function's static, not a global.
std::map<std::string, TestMain>& registry()
{
    static std::map<std::string, TestMain> tests;
    return tests;
}

std::string testName(const char* sourceFile)
{
    std::string name = sourceFile;
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const auto dot = name.find('.'); dot != std::string::npos)
        name.erase(dot);
    return name;
}

int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s <test> [Qt Test options]\ntests:\n", program);
    for (const auto& entry : registry())
        std::fprintf(stderr, "  %s\n", entry.first.c_str());
    return 2;
}

} // namespace

bool registerTestMain(const char* sourceFile, TestMain main)
{
    const bool added = registry().emplace(testName(sourceFile), main).second;
    if (!added)
        std::fprintf(stderr, "test %s registered twice\n", testName(sourceFile).c_str());
    return added;
}

int main(int argc, char* argv[])
{
    if (argc < 2)
        return usage(argv[0]);
    const auto test = registry().find(argv[1]);
    if (test == registry().end()) {
        std::fprintf(stderr, "%s: no test named %s\n", argv[0], argv[1]);
        return usage(argv[0]);
    }
    // The test sees the command line without its name, as its own
    // executable would have.
    for (int i = 1; i + 1 < argc; ++i)
        argv[i] = argv[i + 1];
    argv[argc - 1] = nullptr;
    return test->second(argc - 1, argv);
}
