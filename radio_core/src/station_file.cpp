#include "station_file.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <array>

namespace orvo {
namespace {

// A text from the file, in a one-line message: quoted and cut short.
QString quoted(const QString &text)
{
    constexpr qsizetype longest = 80;
    QString shown = text.left(longest);
    for (QChar &c : shown) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = u'?';
    }
    return u'"' + shown + (text.size() > longest ? QStringLiteral("…\"") : QStringLiteral("\""));
}

StationFile unusable(const QString &problem)
{
    StationFile file;
    file.problem = problem;
    return file;
}

// The member's origin, or why it cannot be one.
QString originMemberProblem(const QString &member, const QString &origin)
{
    const QString problem = originProblem(origin);
    return problem.isEmpty() ? problem
                             : QStringLiteral("%1 is %2, not http(s)://host[:port]: %3")
                                   .arg(member, quoted(origin), problem);
}

} // namespace

QString originProblem(const QString &origin)
{
    const QUrl url(origin, QUrl::StrictMode);
    if (origin.trimmed() != origin || !url.isValid())
        return QStringLiteral("not a URL");
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return QStringLiteral("the scheme is not http or https");
    if (url.host().isEmpty())
        return QStringLiteral("there is no host");
    if (!url.userInfo().isEmpty() || origin.contains(u'@'))
        return QStringLiteral("a user name or password is not allowed");
    if (url.port() == 0)
        return QStringLiteral("port 0 is not a port to connect to");
    if (!url.path().isEmpty() || url.hasQuery() || url.hasFragment())
        return QStringLiteral("a path, query or fragment is not allowed");
    return {};
}

StationFile StationFile::parse(const QByteArray &text, const StationOrigins &base)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return unusable(
            QStringLiteral("not JSON: %1 at byte %2").arg(error.errorString()).arg(error.offset));
    if (!document.isObject())
        return unusable(QStringLiteral("not a JSON object"));

    StationOrigins origins = base;
    const std::array<std::pair<QString, QString *>, 4> single{{
        {QStringLiteral("siteOrigin"), &origins.siteOrigin},
        {QStringLiteral("coverServiceOrigin"), &origins.coverServiceOrigin},
        {QStringLiteral("musicBrainzOrigin"), &origins.musicBrainzOrigin},
        {QStringLiteral("coverArtArchiveOrigin"), &origins.coverArtArchiveOrigin},
    }};
    const QString streams = QStringLiteral("streamOrigins");
    const QJsonObject object = document.object();
    for (auto member = object.begin(); member != object.end(); ++member) {
        const QString &key = member.key();
        const auto found = std::find_if(single.begin(), single.end(),
                                        [&](const auto &entry) { return entry.first == key; });
        if (found != single.end()) {
            if (!member->isString())
                return unusable(QStringLiteral("%1 must be a text").arg(quoted(key)));
            const QString origin = member->toString();
            if (const QString problem = originMemberProblem(quoted(key), origin);
                !problem.isEmpty())
                return unusable(problem);
            *found->second = origin;
        } else if (key == streams) {
            const QJsonArray list = member->toArray();
            const bool texts = std::all_of(
                list.begin(), list.end(), [](const QJsonValue &value) { return value.isString(); });
            if (!member->isArray() || list.size() != 3 || !texts)
                return unusable(QStringLiteral("\"streamOrigins\" must be a list of three texts"));
            for (int i = 0; i < 3; ++i) {
                const QString name = QStringLiteral("\"streamOrigins\"[%1]").arg(i);
                if (const QString problem = originMemberProblem(name, list.at(i).toString());
                    !problem.isEmpty())
                    return unusable(problem);
            }
            origins.streamOrigins =
                StreamOrigins(list.at(0).toString(), list.at(1).toString(), list.at(2).toString());
        } else {
            return unusable(QStringLiteral("unknown member %1").arg(quoted(key)));
        }
    }
    StationFile file;
    file.origins = origins;
    return file;
}

StationFile StationFile::read(const QString &path, const StationOrigins &base)
{
    const QString absolute = path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
    QFile file(absolute);
    StationFile result;
    if (path.isEmpty()) {
        result = unusable(QStringLiteral("no file name was given"));
    } else if (!file.open(QIODevice::ReadOnly)) {
        result = unusable(QStringLiteral("cannot be read: ") + file.errorString());
    } else if (const QByteArray text = file.read(maxBytes + 1); text.size() > maxBytes) {
        result = unusable(QStringLiteral("larger than %1 KiB").arg(maxBytes / 1024));
    } else if (file.error() != QFileDevice::NoError) {
        result = unusable(QStringLiteral("cannot be read: ") + file.errorString());
    } else {
        result = parse(text, base);
    }
    result.path = absolute;
    return result;
}

QString StationFile::refusal() const
{
    return QStringLiteral("cannot use the station file %1: %2")
        .arg(path.isEmpty() ? QStringLiteral("\"\"") : path, problem);
}

QString StationFile::locate()
{
    return QStandardPaths::locate(QStandardPaths::GenericConfigLocation,
                                  QStringLiteral("orvo/station.json"));
}

StationFile StationFile::choose(const std::optional<QString> &commandLineFile)
{
    if (commandLineFile)
        return read(*commandLineFile);
    if (const QString found = locate(); !found.isEmpty())
        return read(found);
    StationFile none;
    none.origins = StationOrigins::built();
    return none;
}

} // namespace orvo
