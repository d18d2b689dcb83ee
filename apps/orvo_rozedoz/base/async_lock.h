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
// thread only. Sections that finish at once run back to back without growing the stack, and a
// section still running when the lock's owner goes away finishes harmlessly.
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
        _state->waiting.push_back([section = std::move(section), promise]() -> QFuture<void> {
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
                    if constexpr (std::is_void_v<T>) {
                        done.waitForFinished();
                    } else if (!done.isCanceled()) {
                        promise->addResult(done.result());
                    }
                } catch (...) {
                    promise->setException(std::current_exception());
                }
                promise->finish();
            };
            if (inner.isFinished()) {
                settle(inner);
                return QtFuture::makeReadyFuture();
            }
            // A section whose context went away is cancelled: so is its result, and the lock
            // moves on.
            return inner.then([settle](QFuture<T> done) { settle(done); }).onCanceled([promise] {
                promise->future().cancel();
                promise->finish();
            });
        });
        drain(_state);
        return result;
    }

    bool isHeld() const { return _state->held; }

private:
    struct State
    {
        bool held = false;
        std::deque<std::function<QFuture<void>()>> waiting;
    };

    static void drain(const std::shared_ptr<State> &state)
    {
        if (state->held)
            return;
        while (!state->waiting.empty()) {
            auto section = std::move(state->waiting.front());
            state->waiting.pop_front();
            state->held = true;
            QFuture<void> running = section();
            if (!running.isFinished()) {
                auto release = [state] {
                    state->held = false;
                    drain(state);
                };
                running.then([release](QFuture<void>) { release(); }).onCanceled(release);
                return;
            }
            state->held = false;
        }
    }

    std::shared_ptr<State> _state = std::make_shared<State>();
};

} // namespace orvo
