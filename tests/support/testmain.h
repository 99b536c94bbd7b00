// The tests of one folder share one executable, whose first argument names
// the test to run ("kvr_tests_app tst_startup -v2"); CTest starts each test
// in a process of its own. Compiled as one unit per folder, the folder's
// tests read Qt's headers and instantiate Qt Test's templates once instead
// of once per test, which would be most of their compile time.
//
// KVR_TEST_MAIN, KVR_TEST_GUILESS_MAIN and KVR_TEST_APPLESS_MAIN take the
// place of QTEST_MAIN and its siblings and set up the same application
// object; KVR_TEST_CUSTOM_MAIN registers a test's own main function. The
// test's name is its source file's name without the extension.
#pragma once

#include "testregistry.h"

#include <QTest>

#define KVR_TEST_MAIN_WRAPPER(TestObject, ...)                                                     \
    namespace {                                                                                    \
    int runTest##TestObject(int argc, char* argv[])                                                \
    {                                                                                              \
        QTest::Internal::callInitMain<TestObject>();                                               \
        __VA_ARGS__                                                                                \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }                                                                                              \
    const bool registered##TestObject = registerTestMain(__FILE__, runTest##TestObject);           \
    }

#define KVR_TEST_MAIN(TestObject) KVR_TEST_MAIN_WRAPPER(TestObject, QTEST_MAIN_SETUP())
#define KVR_TEST_GUILESS_MAIN(TestObject)                                                          \
    KVR_TEST_MAIN_WRAPPER(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
#define KVR_TEST_APPLESS_MAIN(TestObject) KVR_TEST_MAIN_WRAPPER(TestObject)

#define KVR_TEST_CUSTOM_MAIN(function)                                                             \
    namespace {                                                                                    \
    const bool registered##function = registerTestMain(__FILE__, function);                        \
    }
