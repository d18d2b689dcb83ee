#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <utility>

namespace orvo {

// Runs `call(object)` on the UI thread, if `object` still lives then. For reports that arrive
// on the engine's own threads.
template <typename T, typename Call>
void postToUi(const QPointer<T> &object, Call call)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [object, call = std::move(call)]() mutable {
            if (object)
                call(*object);
        },
        Qt::QueuedConnection);
}

} // namespace orvo
