#pragma once

#include <QLockFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace orvo {

// What the command line asks of this start.
struct CommandLine
{
    enum class Action {
        run,            // start the player, or hand over to the one already running
        help,           // --help
        helpAll,        // --help-all: with the UI toolkit's options, so it needs the toolkit
        version,        // --version
        togglePlayback, // --toggle-playback: the running player toggles playback
        invalid,        // an unknown option or a stray argument; `error` says which
    };
    Action action = Action::run;
    QString error;
    // --station FILE: the station file to play from, in place of the one in the configuration
    // folders (see station_file.h); an empty name is kept, and refused when read.
    std::optional<QString> stationFile;
};

// Reads the arguments, the program's path first. Needs no application object, so that help,
// the version, a toggle and a mistake need no display. The UI toolkit's own options ("-platform
// offscreen", ...) are accepted and left to the toolkit.
CommandLine parseCommandLine(const QStringList &arguments);

// Carries out any action but `run` and returns the exit code; needs an application object.
// --toggle-playback prints the running player's answer line on standard output and exits with 0
// (1 when the answer is an error); when no player runs, or it does not answer, standard error
// says so and the code is 1. An invalid command line is explained on standard error, code 1.
int runCommandLine(const CommandLine &commandLine);

// A second start of the program: asks the player running for this profile to show its window.
// True when it did; false when none runs or it did not answer in time (then `note` says so),
// and this start goes on as the only one.
bool handOverToRunningPlayer(QString *note);

// Makes this start the profile's one player, or hands over to the one running or still starting.
// A lock file beside the command channel marks a start from its first moment, long before its
// channel listens: without it two starts a moment apart (a double-click on a launcher) both find
// no channel and both play. A lock left by a killed run names a process that is gone, and is
// taken over. When handed over, `lock` is empty; otherwise it is held for the program's life.
// A start that holds the lock but never answers is waited for a while, then run beside
// (`note` says so).
struct InstanceClaim
{
    bool handedOver = false;
    std::unique_ptr<QLockFile> lock;
    QString note;
};
InstanceClaim claimPlayerInstance(int waitForStartingMs = 30000);

} // namespace orvo
