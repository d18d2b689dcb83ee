/*
 * Turns failures into log entries: exceptions escaping event delivery, background futures or the
 * guarded main body, and QML warnings, each written as a tagged one-line entry that may be
 * followed by a stack trace. The uncaught path uses the logger given to `installUncaughtHook` and
 * falls back to the shared instance, and until that hook is set `OrvoApplication::notify` lets
 * exceptions pass untouched.
 */
#include "base/error_hooks.h"

#include "base/app_logger.h"

#include <QQmlEngine>
#include <QQmlError>

#include <cxxabi.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace orvo {
namespace {
std::atomic<AppLogger *> g_uncaughtLogger{nullptr};

// Example: "prog(_Z3foov+0x10) [0x4000]" becomes "prog(foo()+0x10) [0x4000]"; a frame with no
// name, or one that fails to demangle, is kept as it is.
QString demangleFrame(const char *frame)
{
    // backtrace_symbols gives "module(mangled+0xoff) [addr]"; show the readable name.
    const QByteArray text(frame);
    const int open = text.indexOf('(');
    const int plus = text.indexOf('+', open);
    if (open < 0 || plus <= open + 1)
        return QString::fromLocal8Bit(text);
    const QByteArray mangled = text.mid(open + 1, plus - open - 1);
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status), &std::free);
    if (status != 0 || !name)
        return QString::fromLocal8Bit(text);
    return QString::fromLocal8Bit(text.left(open + 1)) + QString::fromLocal8Bit(name.get()) +
           QString::fromLocal8Bit(text.mid(plus));
}
} // namespace

QString captureStackTrace()
{
    void *frames[64];
    const int count = backtrace(frames, 64);
    std::unique_ptr<char *, decltype(&std::free)> symbols(backtrace_symbols(frames, count),
                                                          &std::free);
    QString trace;
    // Starting at 1 skips this function's own frame, so the caller is #0; no newline follows the
    // last frame, so the trace stays one entry.
    for (int i = 1; i < count; ++i) {
        trace += u'#' + QString::number(i - 1) + u' ' +
                 (symbols ? demangleFrame(symbols.get()[i]) : QStringLiteral("?"));
        if (i + 1 < count)
            trace += u'\n';
    }
    return trace;
}

QString describeException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

void reportUncaught(std::exception_ptr error, AppLogger &logger)
{
    logger.log(QStringLiteral("[uncaught] ") + describeException(error));
    logger.log(captureStackTrace());
}

void reportUncaught(std::exception_ptr error)
{
    AppLogger *logger = g_uncaughtLogger.load();
    reportUncaught(error, logger ? *logger : AppLogger::instance());
}

void reportUiError(const QString &oneLine, const QString &stackTrace, AppLogger &logger)
{
    logger.log(QStringLiteral("[ui-error] ") + oneLine);
    if (!stackTrace.trimmed().isEmpty())
        logger.log(stackTrace);
}

void installUiErrorHook(QQmlEngine &engine, AppLogger &logger)
{
    engine.setOutputWarningsToStandardError(false);
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [&logger](const QList<QQmlError> &errors) {
        for (const QQmlError &error : errors)
            reportUiError(error.toString(), QString(), logger);
    });
}

int runGuarded(const std::function<int()> &body, AppLogger &logger)
{
    // Each throw is logged and the body starts over; the loop ends only when the body returns
    // normally.
    for (;;) {
        try {
            return body();
        } catch (...) {
            logger.log(QStringLiteral("[zone-error] ") + describeException(std::current_exception()));
            logger.log(captureStackTrace());
        }
    }
}

OrvoApplication::OrvoApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool OrvoApplication::notify(QObject *receiver, QEvent *event)
{
    // Without a hook the plain call keeps Qt's behaviour; with one, a throwing handler is logged
    // and the event counts as not handled.
    if (!g_uncaughtLogger.load())
        return QApplication::notify(receiver, event);
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportUncaught(std::current_exception());
        return false;
    }
}

void OrvoApplication::installUncaughtHook(AppLogger &logger)
{
    g_uncaughtLogger = &logger;
}

} // namespace orvo
