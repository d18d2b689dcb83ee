// Puts a ListenBrainz token into the desktop's secret store, as the program's own sign-in does,
// for a bench that runs the program signed in. Usage: bench_store_token TOKEN
#include "scrobbling/secret_store.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_store_token TOKEN\n");
        return 2;
    }
    auto store = orvo::SecretStore::createDesktop();
    QFuture<void> written =
        store->write(QStringLiteral("listenbrainz-token"), QString::fromLocal8Bit(argv[1]));
    while (!written.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (!store->persistent()) {
        std::fprintf(stderr, "bench_store_token: no secret store on this bus\n");
        return 1;
    }
    return 0;
}
