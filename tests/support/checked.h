#pragma once
// A check (QVERIFY, QCOMPARE, QTRY_...) that fails returns from the function it is written in
// and no further: from a helper, from a lambda, from a fixture's constructor.  The test itself
// would go on past a set-up that failed, into follow-on failures, a crash or a long wait.  So
// every call of a helper that checks (a constructor that checks included) is written in
// CHECKED, which ends the calling function there once the test has failed:
//
//     CHECKED(Desk d(config));
//     CHECKED(connectWindow(*form, *unit, 1));
//     CHECKED(const QStringList items = d.rightclick(target));
//
// A helper that calls another such helper passes the failure on the same way.
#include <QTest>

#define CHECKED(...)                                                                           \
    __VA_ARGS__;                                                                               \
    if (QTest::currentTestFailed())                                                            \
    return
