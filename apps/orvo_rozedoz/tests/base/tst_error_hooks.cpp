/*
 * Tests that errors escaping each boundary end up in the log: an exception thrown from an event
 * handler, a failed future passed to catchUncaught, a body run by runGuarded, reported UI errors
 * and QML engine errors. One AppLogger writes into a temporary folder for the whole run.
 * newMessages waits for the logger, reads the file and returns only the entries not returned
 * before, with each entry's prefix up to "] " removed, so each test sees just its own output.
 * initTestCase must run first: it opens the log, installs the uncaught hook and drains what
 * startup wrote.
 */
#include "base/app_logger.h"
#include "base/error_hooks.h"
#include "test_support.h"

#include <QPromise>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {
// User events are counted and then throw; User + 1 events are only counted. A count of 2 therefore
// proves delivery went on after the throw.
class Thrower : public QObject
{
public:
    int handled = 0;
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User) {
            ++handled;
            throw std::runtime_error("boom in handler");
        }
        if (event->type() == QEvent::Type(QEvent::User + 1)) {
            ++handled;
            return true;
        }
        return QObject::event(event);
    }
};

// Keeps the text after the first "] ", so "T] [uncaught] boom" becomes "[uncaught] boom". With no
// "] ", indexOf gives -1 and only the first character is dropped.
QStringList messagesOf(const QStringList &entries)
{
    QStringList messages;
    for (const QString &entry : entries)
        messages.append(entry.mid(entry.indexOf(u"] "_s) + 2));
    return messages;
}
} // namespace

class TestErrorHooks : public QObject
{
    Q_OBJECT
    QTemporaryDir _dir;
    AppLogger _logger;
    QString _path;

    // _seen counts the entries already handed out, so mid(_seen) yields only new ones. This relies
    // on the log file only growing.
    QStringList newMessages()
    {
        // Writes are asynchronous; without this wait the newest entries could be missing from the
        // file.
        _logger.waitUntilWritten();
        QStringList all = messagesOf(testing::readLogEntries(_path));
        QStringList fresh = all.mid(_seen);
        _seen = all.size();
        return fresh;
    }
    int _seen = 0;

private slots:
    void initTestCase()
    {
        // Blocks on the init future and takes the log file path from its result.
        _path = _logger.init(_dir.path()).result().value();
        OrvoApplication::installUncaughtHook(_logger);
        // Drains the startup entries so the first test counts from zero.
        newMessages();
    }

    void exceptionInEventHandlerIsLoggedAndProgramGoesOn()
    {
        Thrower thrower;
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::Type(QEvent::User + 1)));
        // QTRY_COMPARE turns the event loop until both posted events have been handled.
        QTRY_COMPARE(thrower.handled, 2);
        const QStringList messages = newMessages();
        // The message is followed by a separate stack trace entry whose frames start at "#0 ".
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.at(0), u"[uncaught] boom in handler"_s);
        QVERIFY2(messages.at(1).startsWith(u"#0 "_s), qPrintable(messages.at(1)));
    }

    void failedFutureAtBoundaryIsLogged()
    {
        QPromise<int> promise;
        QFuture<int> future = promise.future();
        // Attached before the promise starts so that the failure is seen however quickly it
        // finishes.
        catchUncaught(future, this);
        promise.start();
        promise.setException(std::make_exception_ptr(std::logic_error("lost work")));
        promise.finish();
        QTRY_VERIFY(future.isFinished());
        QStringList messages;
        // Each newMessages call consumes what it returns, so the retries add up; at least 2 allows
        // for the trace after the message.
        QTRY_VERIFY((messages += newMessages()).size() >= 2);
        QCOMPARE(messages.value(0), u"[uncaught] lost work"_s);
    }

    void escapingTheInterfaceIsLoggedAndRunsAgain()
    {
        int runs = 0;
        // runGuarded runs the body again after the first throw, so code is the second run's 7 and
        // runs is 2.
        const int code = runGuarded(
            [&] {
                if (++runs == 1)
                    throw std::runtime_error("escaped the loop");
                return 7;
            },
            _logger);
        QCOMPARE(code, 7);
        QCOMPARE(runs, 2);
        const QStringList messages = newMessages();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.at(0), u"[zone-error] escaped the loop"_s);
        QVERIFY(messages.at(1).startsWith(u"#0 "_s));
    }

    void uiErrorsWithAndWithoutStack()
    {
        // An empty stack gives one entry. A stack gives a second entry holding the literal
        // characters backslash and n, not a newline.
        reportUiError(u"file.qml:3: TypeError: nope"_s, QString(), _logger);
        reportUiError(u"painting failed"_s, u"#0 paint\n#1 frame"_s, _logger);
        // The trace is an entry of its own, on one line like every entry.
        QCOMPARE(newMessages(), (QStringList{u"[ui-error] file.qml:3: TypeError: nope"_s,
                                             u"[ui-error] painting failed"_s, uR"(#0 paint\n#1 frame)"_s}));
    }

    void qmlEngineErrorsReachTheLog()
    {
        QQmlEngine engine;
        // Installed before create() so that the onCompleted ReferenceError is routed to the log.
        installUiErrorHook(engine, _logger);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nItem { Component.onCompleted: missingFunction() }",
                          QUrl(u"qrc:/broken.qml"_s));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString())); // the interface goes on
        const QStringList messages = newMessages();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.at(0).startsWith(u"[ui-error] qrc:/broken.qml:2: ReferenceError: missingFunction"_s),
                 qPrintable(messages.at(0)));
    }
};

int main(int argc, char **argv)
{
    // The application object must exist before the tests run; qExec then runs the slots in
    // declaration order, initTestCase first.
    OrvoApplication app(argc, argv);
    TestErrorHooks test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_error_hooks.moc"
