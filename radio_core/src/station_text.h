#pragma once

#include <QString>
#include <QStringView>

namespace orvo {

// A text field that comes from the station (the now-playing answer, the stream's titles), made
// fit to log, store and show:
// - a tab or a line break (LF, VT, FF, CR, NEL, U+2028, U+2029) becomes a blank, so the words
//   on either side stay apart, and a run of them one blank;
// - removed: the other C0 controls, DEL and the other C1 controls; the noncharacters
//   (U+FDD0..U+FDEF and U+xFFFE, U+xFFFF in every plane); the bidirectional embeddings,
//   overrides and isolates (U+202A..U+202E, U+2066..U+2069), which would turn the text around
//   it; a surrogate that is half of no pair;
// - white space at both ends is trimmed;
// - at most `maxStationTextLength` UTF-16 units are kept, cut at the last grapheme boundary
//   within them (a character with its accents, an emoji sequence), or at the last whole code
//   point when a single grapheme runs past the limit.
inline constexpr qsizetype maxStationTextLength = 512;
QString cleanStationText(QStringView text);

} // namespace orvo
