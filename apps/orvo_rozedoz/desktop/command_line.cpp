/*
 * Reads the command line without an application object, carries out every action but `run`, and
 * decides whether this start becomes the profile's one player. parseCommandLine and the help
 * output both use configure, so the help lists exactly what is accepted. claimPlayerInstance first
 * asks a running player over the command channel to show its window. Failing that, it takes a lock
 * file, polling between hand-over attempts until the lock is free or the wait runs out.
 */
#include "desktop/command_line.h"

#include "base/version_label.h"
#include "desktop/native_command_channel.h"
#include "model/player_model.h" // completes the channel's model pointer

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace orvo {
namespace {
const QString toggleOption = QStringLiteral("toggle-playback");
const QString stationOption = QStringLiteral("station");
// Time a running player gets to answer showWindow, both on a second start and while polling the
// start lock.
constexpr int showWindowTimeoutMs = 5000;
// The toggle is answered once playback has started or stopped, which includes connecting.
constexpr int toggleTimeoutMs = 15000;

// The UI toolkit's documented options (QGuiApplication, QApplication and the X11 platform), which
// it takes from the command line itself; known here only so that they are not taken for mistakes.
const char *const toolkitOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "display", "geometry", "name", "title", "visual", "style", "stylesheet",
    "qmljsdebugger",
};
const char *const toolkitFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

void configure(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "ORVO Rozedoz plays Radio ORVO. Started again while it runs, it shows the running player's window."));
    // The toolkit's options have one dash ("-platform"), like its own parser reads them.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(toggleOption, QStringLiteral(
        "Toggle playback in the running player, print its answer and exit.")));
    parser.addOption(QCommandLineOption(stationOption, QStringLiteral(
        "Play the station whose addresses the JSON station file FILE gives, in place of "
        "orvo/station.json in the configuration folders."), QStringLiteral("FILE")));
    // Each toolkit option is registered hidden and with a value, so "-platform offscreen" is read
    // as one option and its value, not as an unknown option followed by a stray argument.
    for (const char *name : toolkitOptionsWithValue) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : toolkitFlags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// Converts to the local 8-bit encoding and flushes, so the text is out before the process exits.
void printTo(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

QString programName()
{
    const QStringList arguments = QCoreApplication::arguments();
    // Falls back to a fixed name when there are no arguments to take the program path from.
    return arguments.isEmpty() ? QStringLiteral("orvo-rozedoz") : QFileInfo(arguments.first()).fileName();
}

// Sends one togglePlayback request and waits up to toggleTimeoutMs, 15 s, for the answer line.
int togglePlayback()
{
    const NativeCommandChannel::Reply reply = NativeCommandChannel::send(
        NativeCommandChannel::defaultServerName(), QStringLiteral("togglePlayback"), toggleTimeoutMs);
    switch (reply.outcome) {
    case NativeCommandChannel::Reply::Outcome::noPlayer:
        printTo(stderr, programName() + QStringLiteral(": ORVO Rozedoz is not running; nothing to toggle\n"));
        return 1;
    case NativeCommandChannel::Reply::Outcome::noAnswer:
        // The wait is given in whole seconds: 15000 / 1000 = 15.
        printTo(stderr, programName() + QStringLiteral(": the running ORVO Rozedoz did not answer within %1 s\n").arg(toggleTimeoutMs / 1000));
        return 1;
    case NativeCommandChannel::Reply::Outcome::answered:
        break;
    }
    // The answer is printed as it came, followed by a line feed.
    std::fwrite(reply.answer.constData(), 1, size_t(reply.answer.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    // The code is 1 only when the answer parses as an object with an "error" key. An answer that
    // is not valid JSON gives an empty object, and so 0.
    return QJsonDocument::fromJson(reply.answer).object().contains(QStringLiteral("error")) ? 1 : 0;
}
} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    configure(parser);
    CommandLine result;
    // The order of the checks decides the action. A parse failure comes first and --help-all
    // before --help. A stray argument makes even "--toggle-playback x" invalid.
    if (!parser.parse(arguments)) {
        result.action = CommandLine::Action::invalid;
        result.error = parser.errorText();
    } else if (parser.isSet(QStringLiteral("help-all"))) {
        result.action = CommandLine::Action::helpAll;
    } else if (parser.isSet(QStringLiteral("help"))) {
        result.action = CommandLine::Action::help;
    } else if (parser.isSet(QStringLiteral("version"))) {
        result.action = CommandLine::Action::version;
    } else if (!parser.positionalArguments().isEmpty()) {
        result.action = CommandLine::Action::invalid;
        result.error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
    } else if (parser.isSet(toggleOption)) {
        result.action = CommandLine::Action::togglePlayback;
    }
    // --station is kept whatever the action, even an invalid one.
    if (parser.isSet(stationOption))
        result.stationFile = parser.value(stationOption);
    return result;
}

int runCommandLine(const CommandLine &commandLine)
{
    switch (commandLine.action) {
    case CommandLine::Action::run:
        return 0;
    case CommandLine::Action::help: {
        // The parser used for parsing is not kept, so a fresh one is configured the same way to
        // produce identical help.
        QCommandLineParser parser;
        configure(parser);
        printTo(stdout, parser.helpText());
        return 0;
    }
    case CommandLine::Action::helpAll: {
        // Only the toolkit's parser knows the toolkit's options: it prints them all and exits.
        QCommandLineParser parser;
        configure(parser);
        parser.process(QCoreApplication::arguments());
        return 0;
    }
    case CommandLine::Action::version:
        // When no version label can be computed, "(version unknown)" is printed instead.
        printTo(stdout, QStringLiteral("ORVO Rozedoz ") +
                            buildVersionLabel().value_or(QStringLiteral("(version unknown)")) + u'\n');
        return 0;
    case CommandLine::Action::togglePlayback:
        return togglePlayback();
    case CommandLine::Action::invalid:
        printTo(stderr, programName() + QStringLiteral(": ") + commandLine.error + QStringLiteral("\nTry '") +
                            programName() + QStringLiteral(" --help'.\n"));
        return 1;
    }
    // Reached only for a value outside the listed actions.
    return 1;
}

bool handOverToRunningPlayer(QString *note)
{
    const QString name = NativeCommandChannel::defaultServerName();
    const NativeCommandChannel::Reply reply =
        NativeCommandChannel::send(name, QStringLiteral("showWindow"), showWindowTimeoutMs);
    // The note is written only for noAnswer. When no player runs, `note` is left as it was.
    if (reply.outcome == NativeCommandChannel::Reply::Outcome::noAnswer && note)
        *note = QStringLiteral("a program holds the command channel %1 but did not answer").arg(name);
    return reply.outcome == NativeCommandChannel::Reply::Outcome::answered;
}

InstanceClaim claimPlayerInstance(int waitForStartingMs)
{
    InstanceClaim claim;
    if (handOverToRunningPlayer(&claim.note)) {
        claim.handedOver = true;
        return claim;
    }
    const QString channel = NativeCommandChannel::defaultServerName();
    // An absolute channel name is used as it stands; a relative one goes in the temp folder. For
    // example, channel "x" gives the temp path, then "/x.lock".
    const QString lockPath = (QFileInfo(channel).isAbsolute() ? channel : QDir::tempPath() + u'/' + channel) +
                             QStringLiteral(".lock");
    auto lock = std::make_unique<QLockFile>(lockPath);
    lock->setStaleLockTime(0); // stale only when its process is gone, however long a player runs
    const QDeadlineTimer deadline(waitForStartingMs);
    // tryLock(0) does not wait: the loop polls every 200 ms and asks the holder to show its window
    // on each round.
    while (!lock->tryLock(0)) {
        // Any failure other than a lock held by another process ends the claim with no lock and no
        // hand-over, so this start runs unguarded.
        if (lock->error() != QLockFile::LockFailedError) {
            // No lock can be made here (no folder, no right to write): start as before.
            claim.note = QStringLiteral("the start lock %1 cannot be made").arg(lockPath);
            return claim;
        }
        // Another start holds it: the running player or one still starting. Its channel answers
        // once its window is up.
        if (handOverToRunningPlayer(nullptr)) {
            claim.handedOver = true;
            return claim;
        }
        // The deadline is checked after a hand-over attempt, so even a wait of 0 ms tries the
        // holder once.
        if (deadline.hasExpired()) {
            claim.note = QStringLiteral("another start holds %1 but its command channel did not answer").arg(lockPath);
            return claim;
        }
        QThread::msleep(200);
    }
    // From here the lock is held for as long as the returned claim keeps it.
    claim.lock = std::move(lock);
    return claim;
}

} // namespace orvo
