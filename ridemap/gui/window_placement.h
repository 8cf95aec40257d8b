#pragma once
// Where the viewer's windows open on the screen, and their places kept from
// one run to the next.
//
// Rectangles are in the desktop's logical pixels. A window's frame is its
// client rectangle plus the margins of the window manager's decoration;
// "available" is the usable part of one screen (without panels and docks),
// as QScreen::availableGeometry() gives it.
//
// The main window keeps the place it has always had (frame at 33, 111 with a
// 1200 x 809 client area) wherever that fits, so that on a screen large
// enough nothing changes; on a smaller screen it takes the available area.
// The filter window goes where it hides the least of the map: beside the
// main window, on the right first as the eye reads, then on the left, and
// only when neither side has room over the map's right edge, where the
// panels of the top-left corner stay visible.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// The frame's top-left of the main window when nothing else decides it.
inline constexpr QPoint kMainWindowFramePlace{33, 111};

// The main window's client rectangle at start: the remembered one (its last
// client geometry) if it lies with its frame inside `available`; else the
// default client size with the frame at kMainWindowFramePlace, moved inside
// `available` when it would stick out; else, when even the default size does
// not fit, the whole available area less the frame.
QRect MainWindowPlace(QRect available, QMargins frame, std::optional<QRect> remembered);

// The filter window's frame rectangle, `size` being its frame size as its
// content wants it: the remembered top-left if the window lies inside
// `available` there; else beside `mainFrame` on the right, else on the left,
// where `available` has room for it; else with its right side on the main
// window's right side. Always inside `available`, the size cut to it.
QRect FilterWindowPlace(QRect mainFrame, QSize size, QRect available, std::optional<QPoint> remembered);

// A window's place in the user's settings, beside the remembered filter and
// under the same switch (SetFilterRemembering): with remembering off, nothing
// is written and nothing is read. A stored value that is not a rectangle, is
// empty, has a negative size or lies absurdly far out reads as none.
void RememberWindowPlace(const char* key, QRect place);
std::optional<QRect> RememberedWindowPlace(const char* key);
