#pragma once

// What the fuzz targets share: quiet logs, the way a broken rule ends a run, and answers made
// from the fuzzer's bytes.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace orvo::fuzz {

// The code under test logs every answer; that would bury libFuzzer's own lines. Warnings and
// worse still show.
inline void quietLogs()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtDebugMsg || type == QtInfoMsg)
            return;
        std::fprintf(stderr, "%s\n", qPrintable(message));
    });
}

// A broken rule: say which, then stop like a crash so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char *rule, const QString &detail = {})
{
    std::fprintf(stderr, "fuzz finding: %s: %s\n", rule, qPrintable(detail));
    std::abort();
}

inline void check(bool holds, const char *rule, const QString &detail = {})
{
    if (!holds)
        fail(rule, detail);
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace orvo::fuzz
