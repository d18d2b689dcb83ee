#pragma once

#include <QFuture>
#include <QPromise>

#include <deque>
#include <functional>
#include <memory>
#include <type_traits>

namespace orvo {

// A lock for sections that may wait on the event loop (network, cancellation): one section runs
// at a time and the others start in the order in which they asked. Not re-entrant; used on one
// thread only. Sections that finish at once run back to back without growing the stack.
class AsyncLock
{
public:
    // Runs `section` once the lock is free and holds the lock until the section's future
    // finishes. The returned future mirrors the section's, failures included.
    template<typename T>
    QFuture<T> run(std::function<QFuture<T>()> section)
    {
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        QFuture<T> result = promise->future();
        _waiting.push_back([section = std::move(section), promise]() -> QFuture<void> {
            QFuture<T> inner;
            try {
                inner = section();
            } catch (...) {
                promise->setException(std::current_exception());
                promise->finish();
                return QtFuture::makeReadyFuture();
            }
            auto settle = [promise](QFuture<T> done) {
                try {
                    if constexpr (std::is_void_v<T>)
                        done.waitForFinished();
                    else
                        promise->addResult(done.result());
                } catch (...) {
                    promise->setException(std::current_exception());
                }
                promise->finish();
            };
            if (inner.isFinished()) {
                settle(inner);
                return QtFuture::makeReadyFuture();
            }
            return inner.then([settle](QFuture<T> done) { settle(done); });
        });
        _drain();
        return result;
    }

    bool isHeld() const { return _held; }

private:
    void _drain()
    {
        if (_held)
            return;
        while (!_waiting.empty()) {
            auto section = std::move(_waiting.front());
            _waiting.pop_front();
            _held = true;
            QFuture<void> running = section();
            if (!running.isFinished()) {
                running.then([this](QFuture<void>) {
                    _held = false;
                    _drain();
                });
                return;
            }
            _held = false;
        }
    }

    bool _held = false;
    std::deque<std::function<QFuture<void>()>> _waiting;
};

} // namespace orvo
