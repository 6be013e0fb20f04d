// Where the live view's window goes on the screen: a pure function of rectangles, so that every
// screen size and remembered place can be tried without a screen.
#pragma once

#include <QRect>
#include <QSize>

#include <optional>

namespace norvgps {

// The live view's frame, given the available geometry of the main window's screen, the main
// window's frame, the view's frame size and its remembered frame (if any): a remembered frame
// keeps its place when it fits and is otherwise moved (and shrunk when larger) onto the screen;
// a first opening goes `gap` pixels right of the main window, else left of it, else over it.
// The result always lies inside `available`.
QRect LiveViewFrame(const QRect& available, const QRect& mainFrame, const QSize& frameSize,
                    const std::optional<QRect>& remembered, int gap);

} // namespace norvgps
