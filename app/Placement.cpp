/*
 * Tries places for a window in a fixed order: the remembered one, right of the main window, left
 * of it, then over it. The first that qualifies goes through Inside, which keeps the whole
 * rectangle on the screen.
 */
#include "app/Placement.h"

#include <algorithm>

namespace norvgps {

namespace {

// `frame` moved the least it takes to lie inside `available`, shrunk first when larger.
QRect Inside(const QRect& frame, const QRect& available)
{
    const QSize size = frame.size().boundedTo(available.size());
    // The upper bound uses left plus width because QRect::right() is one pixel less. Shrinking
    // first keeps that bound from falling below the lower one, which std::clamp requires.
    const int x = std::clamp(frame.left(), available.left(), available.left() + available.width() - size.width());
    const int y = std::clamp(frame.top(), available.top(), available.top() + available.height() - size.height());
    return {QPoint(x, y), size};
}

} // namespace

QRect LiveViewFrame(const QRect& available, const QRect& mainFrame, const QSize& frameSize,
                    const std::optional<QRect>& remembered, int gap)
{
    if (remembered && remembered->isValid())
        return Inside(*remembered, available);
    const QSize size = frameSize.boundedTo(available.size());
    const int right = mainFrame.left() + mainFrame.width() + gap;
    if (right + size.width() <= available.left() + available.width())
        return Inside(QRect(QPoint(right, mainFrame.top()), size), available);
    const int left = mainFrame.left() - gap - size.width();
    if (left >= available.left())
        return Inside(QRect(QPoint(left, mainFrame.top()), size), available);
    return Inside(QRect(mainFrame.topLeft(), size), available);
}

} // namespace norvgps
