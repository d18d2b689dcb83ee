/*
 * Uses a self-pipe. The signal handler writes one byte per signal into a socket pair, and a
 * QSocketNotifier watches the read end on the owning thread, where _drain turns each byte back
 * into a name for received(). The descriptors live at file scope, which is why only one instance
 * may exist at a time. The destructor restores default handling before closing them.
 */
#include "desktop/termination_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvo {
namespace {
constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};
int wakeFds[2] = {-1, -1}; // [0] read on the UI thread, [1] written by the handler

// Async-signal-safe only: write one byte, then let the next signal of this kind take its
// default course.
void onSignal(int number)
{
    // errno is saved and restored because write may change it under the code that the signal
    // interrupted.
    const int savedErrno = errno;
    const char byte = char(number);
    // The write end is non-blocking, so a full buffer drops the byte instead of stalling inside
    // the handler.
    [[maybe_unused]] const ssize_t written = ::write(wakeFds[1], &byte, 1);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(number, &fallback, nullptr);
    errno = savedErrno;
}

QString signalName(int number)
{
    switch (number) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    }
    return QStringLiteral("signal %1").arg(number);
}
} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    // If this fails, no handler is installed, received never fires, and the signals keep their
    // default effect.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wakeFds) != 0)
        return;
    ::fcntl(wakeFds[1], F_SETFL, ::fcntl(wakeFds[1], F_GETFL) | O_NONBLOCK);
    ::fcntl(wakeFds[0], F_SETFL, ::fcntl(wakeFds[0], F_GETFL) | O_NONBLOCK);
    _notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &TerminationSignals::_drain);
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int number : handledSignals)
        sigaction(number, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int number : handledSignals)
        sigaction(number, &fallback, nullptr);
    delete _notifier;
    for (int &fd : wakeFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void TerminationSignals::_drain()
{
    char byte = 0;
    // Reads until the non-blocking socket is empty, so several signals that arrive before the
    // notifier fires each emit once; each byte is read as unsigned to recover the signal number.
    while (::read(wakeFds[0], &byte, 1) == 1)
        emit received(signalName(static_cast<unsigned char>(byte)));
}

} // namespace orvo
