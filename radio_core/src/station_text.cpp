#include "station_text.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace orvo {
namespace {

bool isBreak(char32_t c)
{
    return c == u'\t' || c == u'\n' || c == 0x0b || c == 0x0c || c == u'\r' || c == 0x85 ||
           c == 0x2028 || c == 0x2029;
}

bool isRemoved(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f)                             // controls
           || (c >= 0xfdd0 && c <= 0xfdef) || (c & 0xfffe) == 0xfffe        // noncharacters
           || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069); // bidi controls
}

} // namespace

QString cleanStationText(QStringView text)
{
    // A code point past the limit is enough to tell whether the limit falls on a grapheme
    // boundary: the rest of a long text is never looked at.
    constexpr qsizetype enough = maxStationTextLength + 2;
    QString clean;
    clean.reserve(std::min(text.size(), enough));
    for (qsizetype i = 0; i < text.size() && clean.size() < enough; ++i) {
        char32_t c = text.at(i).unicode();
        const bool pair =
            QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (pair)
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
        else if (QChar::isSurrogate(c))
            continue;
        if (isBreak(c)) {
            if (!clean.isEmpty() && !clean.endsWith(u' '))
                clean.append(u' ');
        } else if (!isRemoved(c) && !(clean.isEmpty() && QChar::isSpace(c))) {
            clean.append(QStringView(text.data() + i, pair ? 2 : 1));
        }
        if (pair)
            ++i;
    }
    if (clean.size() > maxStationTextLength) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, clean);
        graphemes.setPosition(maxStationTextLength);
        qsizetype cut =
            graphemes.isAtBoundary() ? maxStationTextLength : graphemes.toPreviousBoundary();
        if (cut <= 0) { // one grapheme longer than the limit
            cut = maxStationTextLength;
            if (clean.at(cut).isLowSurrogate())
                --cut;
        }
        clean.truncate(cut);
    }
    return clean.trimmed();
}

} // namespace orvo
