#pragma once

#include <QApplication>
#include <QTest>

// Moves the process, and every program it starts, into a network namespace of its own whose only
// device is a loopback. The agent's fixed port 6210 is then this process's alone: suites and
// programs that other people run on the same machine at the same time neither take it nor see
// our agent. It must run before any thread starts. False when the kernel refuses (no privilege);
// the process then stays on the host's loopback, where ctest's lock on the port still keeps our
// own suites apart.
bool enterPrivateLoopback();

// QTEST_MAIN, on a private loopback.
#define CORVANE_TEST_MAIN_ON_PRIVATE_LOOPBACK(TestObject)                                          \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        if (!enterPrivateLoopback())                                                               \
            qInfo("No private network namespace: the agent's port is shared with the host");       \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject test;                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
