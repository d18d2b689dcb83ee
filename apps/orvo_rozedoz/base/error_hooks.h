#pragma once

#include <QApplication>
#include <QFuture>
#include <QObject>
#include <QString>

class QQmlEngine;

#include <exception>
#include <functional>
#include <type_traits>

namespace orvo {

class AppLogger;

// Stack of the calling thread, one frame a line, innermost first (skipping this helper).
QString captureStackTrace();

// One-line text of an exception: its what(), or a placeholder for foreign types.
QString describeException(std::exception_ptr error);

// "[uncaught] " + text, then the stack trace as its own entry. The program goes on.
void reportUncaught(std::exception_ptr error, AppLogger &logger);
void reportUncaught(std::exception_ptr error);

// "[ui-error] " + the one-line text, then the stack when there is one.
void reportUiError(const QString &oneLine, const QString &stackTrace, AppLogger &logger);

// Routes a QML engine's warnings and errors to `reportUiError` instead of the console.
void installUiErrorHook(QQmlEngine &engine, AppLogger &logger);

// Runs `body` (the interface and its event loop); an exception escaping it writes
// "[zone-error] " + text and the trace, and the body is run again, so the program goes on.
int runGuarded(const std::function<int()> &body, AppLogger &logger);

// Ends a chain of background work: any failure that nothing else caught becomes an
// "[uncaught]" entry instead of vanishing with the future.
template<typename T>
void catchUncaught(QFuture<T> future, QObject *context)
{
    if constexpr (std::is_void_v<T>) {
        future.onFailed(context, [] { reportUncaught(std::current_exception()); });
    } else {
        // The result is not needed here; only the failure is.
        future.then(context, [](const T &) {}).onFailed(context, [] {
            reportUncaught(std::current_exception());
        });
    }
}

// For an operation that callers may start without waiting, QML among them: a failure becomes an
// "[uncaught]" entry, and the returned future still fails for a caller that does wait.
inline QFuture<void> reportFailures(QFuture<void> future, QObject *context)
{
    return future.onFailed(context, [] {
        reportUncaught(std::current_exception());
        throw;
    });
}

// Catches exceptions escaping event handlers and slots; they become "[uncaught]" entries.
class OrvoApplication : public QApplication
{
    Q_OBJECT
public:
    OrvoApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // Step of the start-up sequence; until then exceptions pass through unchanged.
    static void installUncaughtHook(AppLogger &logger);
};

} // namespace orvo
