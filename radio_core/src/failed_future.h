#pragma once

#include <QFuture>
#include <QPromise>

#include <exception>

namespace orvo {

// A future that has already failed with `error`, for an operation refused before it starts.
template <typename T, typename E> QFuture<T> failedFuture(const E &error)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(error));
    promise.finish();
    return promise.future();
}

} // namespace orvo
