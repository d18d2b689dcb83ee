#pragma once

// A service's answer from the fuzzer's bytes: the first line is the Content-Type header (empty
// for none), the rest the body, status 200.

#include "fuzz_support.h"
#include "http_client_factory_io.h"

#include <QStringDecoder>

namespace orvo::fuzz {

// The first charset that Qt does not decode by itself loads ICU's tables, once per process; done
// before fuzzing, that time is not counted against the input that happens to need it first.
inline void loadCharsets()
{
    for (const char *name : {"windows-1250", "x-no-such-charset"}) {
        QStringDecoder decoder(name);
        if (decoder.isValid())
            (void)decoder.decode(QByteArrayLiteral("x"));
    }
}

inline HttpResponse answerFrom(const uint8_t *data, size_t size, const char *url)
{
    const QByteArray input = bytes(data, size);
    HttpResponse response;
    response.url = QUrl(QString::fromLatin1(url));
    response.statusCode = 200;
    const qsizetype newline = input.indexOf('\n');
    if (newline < 0) {
        response.body = input;
    } else {
        response.contentType = input.left(newline);
        response.body = input.mid(newline + 1);
    }
    return response;
}

} // namespace orvo::fuzz
