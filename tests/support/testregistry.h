// The tests of an executable by name, filled before main runs
// (testmain.h registers them).
#pragma once

using TestMain = int (*)(int argc, char* argv[]);

// Called at static initialisation; the return value only gives the call a
// variable to initialise.
bool registerTestMain(const char* sourceFile, TestMain main);
