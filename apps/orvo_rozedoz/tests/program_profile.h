#pragma once

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>

namespace orvo::testing {

// A profile of its own for the built program: home, settings, data, a private runtime folder,
// and an ALSA default that plays into nothing.
struct ProgramProfile
{
    QTemporaryDir home; // made private to the user, as a runtime folder must be
    ProgramProfile()
    {
        QDir(home.path()).mkdir(QStringLiteral("run"));
        QFile::setPermissions(runtimeDirectory(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile asound(home.filePath(QStringLiteral(".asoundrc")));
        if (asound.open(QIODevice::WriteOnly))
            asound.write("pcm.!default { type null }\n");
    }
    QString dataHome() const { return home.filePath(QStringLiteral("data")); }
    QString configHome() const { return home.filePath(QStringLiteral("config")); }
    QString runtimeDirectory() const { return home.filePath(QStringLiteral("run")); }
    QString logPath() const { return dataHome() + QStringLiteral("/orvo/rozedoz/logs/orvo_rozedoz.log"); }
    QString historyPath() const { return dataHome() + QStringLiteral("/orvo/rozedoz/orvo_rozedoz/history.db"); }
    QString settingsPath() const { return configHome() + QStringLiteral("/orvo/rozedoz.conf"); }

    QProcessEnvironment environment(bool quitAfterFirstFrame) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("GIT_COMMIT"));
        if (quitAfterFirstFrame)
            env.insert(QStringLiteral("ORVO_QUIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
        return env;
    }

    // The log's messages without their time stamps.
    QStringList messages() const
    {
        QStringList result;
        for (const QString &entry : readLogEntries(logPath()))
            result.append(entry.mid(entry.indexOf(QStringLiteral("] ")) + 2));
        return result;
    }

    // How many messages begin with `prefix`.
    qsizetype count(const QString &prefix) const
    {
        const QStringList all = messages();
        return std::count_if(all.begin(), all.end(), [&](const QString &m) { return m.startsWith(prefix); });
    }
};

} // namespace orvo::testing
