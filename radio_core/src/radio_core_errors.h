#pragma once

#include <QByteArray>
#include <QException>
#include <QString>

namespace orvo {

// Failures of the network operations of this library. Each kind is its own type so callers can
// catch what they care about (QFuture::onFailed picks by type); all print as one line,
// "<TypeName>: <message>", through toString() and what().
class RadioCoreException : public QException
{
public:
    enum class Kind
    {
        timeout,
        transport,
        format,
        type,
        metadata
    };

    RadioCoreException(Kind kind, QString message);

    Kind kind() const { return _kind; }
    const QString &message() const { return _message; }
    // The name printed in front of the message, e.g. "TimeoutException".
    virtual QString typeName() const = 0;
    QString toString() const { return typeName() + QStringLiteral(": ") + _message; }
    const char *what() const noexcept override;

private:
    Kind _kind;
    QString _message;
    mutable QByteArray _what;
};

// The exchange did not finish, body included, within its time limit.
class TimeoutException : public RadioCoreException
{
public:
    explicit TimeoutException(QString message)
        : RadioCoreException(Kind::timeout, std::move(message))
    {
    }
    QString typeName() const override { return QStringLiteral("TimeoutException"); }
    void raise() const override { throw *this; }
    TimeoutException *clone() const override { return new TimeoutException(*this); }
};

// Connection, name resolution, TLS, too many redirects, a cut-off or oversized body, a closed
// client.
class TransportException : public RadioCoreException
{
public:
    explicit TransportException(QString message)
        : RadioCoreException(Kind::transport, std::move(message))
    {
    }
    QString typeName() const override { return QStringLiteral("TransportException"); }
    void raise() const override { throw *this; }
    TransportException *clone() const override { return new TransportException(*this); }
};

// The body is not JSON (or not text in its declared charset).
class FormatException : public RadioCoreException
{
public:
    explicit FormatException(QString message) : RadioCoreException(Kind::format, std::move(message))
    {
    }
    QString typeName() const override { return QStringLiteral("FormatException"); }
    void raise() const override { throw *this; }
    FormatException *clone() const override { return new FormatException(*this); }
};

// Valid JSON of the wrong type where a definite type is required.
class TypeException : public RadioCoreException
{
public:
    explicit TypeException(QString message) : RadioCoreException(Kind::type, std::move(message)) {}
    QString typeName() const override { return QStringLiteral("TypeException"); }
    void raise() const override { throw *this; }
    TypeException *clone() const override { return new TypeException(*this); }
};

// The now-playing service answered, but not with a usable status.
class MetadataException : public RadioCoreException
{
public:
    explicit MetadataException(QString message)
        : RadioCoreException(Kind::metadata, std::move(message))
    {
    }
    QString typeName() const override { return QStringLiteral("MetadataException"); }
    void raise() const override { throw *this; }
    MetadataException *clone() const override { return new MetadataException(*this); }
};

} // namespace orvo
