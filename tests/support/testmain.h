// The tests of one folder share one executable, whose first argument names
// the test to run ("kvr_tests_app tst_startup -v2"); CTest starts each test
// in a process of its own.
//
// KVR_TEST_MAIN, KVR_TEST_GUILESS_MAIN and KVR_TEST_APPLESS_MAIN take the
// place of QTEST_MAIN and its siblings: the same application object, a
// static initMain() of the test class called before it, then QTest::qExec.
// KVR_TEST_CUSTOM_MAIN registers a test's own main function. The test's name
// is its source file's name without the extension.
#pragma once

#include "testregistry.h"

#include <QApplication>
#include <QTest>

// Called before the application object exists, as QTEST_MAIN does.
template <typename TestObject> void callTestInitMain()
{
    if constexpr (requires { TestObject::initMain(); })
        TestObject::initMain();
}

template <typename TestObject, typename Application>
int runTestWithApplication(int argc, char* argv[])
{
    callTestInitMain<TestObject>();
    Application app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestObject test;
    return QTest::qExec(&test, argc, argv);
}

template <typename TestObject> int runTestWithoutApplication(int argc, char* argv[])
{
    callTestInitMain<TestObject>();
    TestObject test;
    return QTest::qExec(&test, argc, argv);
}

#define KVR_TEST_MAIN(TestObject)                                                                  \
    KVR_TEST_CUSTOM_MAIN((runTestWithApplication<TestObject, QApplication>))
#define KVR_TEST_GUILESS_MAIN(TestObject)                                                          \
    KVR_TEST_CUSTOM_MAIN((runTestWithApplication<TestObject, QCoreApplication>))
#define KVR_TEST_APPLESS_MAIN(TestObject)                                                          \
    KVR_TEST_CUSTOM_MAIN(runTestWithoutApplication<TestObject>)

#define KVR_TEST_CUSTOM_MAIN(function)                                                             \
    namespace {                                                                                    \
    const bool registeredTestMain = registerTestMain(__FILE__, function);                          \
    }
