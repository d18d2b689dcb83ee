/*
 * Implements RadioCoreException. what() encodes toString() to UTF-8 once, caches it, and returns a
 * fixed name if that fails.
 */
#include "radio_core_errors.h"

namespace orvo {

RadioCoreException::RadioCoreException(Kind kind, QString message)
    : _kind(kind), _message(std::move(message))
{
}

const char *RadioCoreException::what() const noexcept
{
    try {
        if (_what.isEmpty())
            _what = toString().toUtf8();
        return _what.constData();
    } catch (...) {
        return "RadioCoreException";
    }
}

} // namespace orvo
