#pragma once

#include <QString>

class QWindow;

namespace orvo {

// Blur behind the window where the window system offers one; elsewhere nothing, silently.
void applyWindowBlur(QWindow *window);

// Shows or hides the window's taskbar entry without touching the window itself. Returns an
// empty text when the window system took the request, otherwise the reason it cannot.
QString setTaskbarEntryHidden(QWindow *window, bool hidden);

} // namespace orvo
