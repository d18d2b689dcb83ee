#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace orvo {

// Turns SIGTERM, SIGINT and SIGHUP (the session ending, Ctrl+C, the terminal going away) into a
// Qt signal on the UI thread, so that the program takes its ordinary way out and loses nothing.
// A second signal of the same kind ends the process at once, as if nothing were installed.
// One instance at a time.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    // "SIGTERM", "SIGINT" or "SIGHUP".
    void received(const QString &name);

private:
    void _drain();

    QSocketNotifier *_notifier = nullptr;
};

} // namespace orvo
