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
// A place the user left it at is kept exactly, whatever the frame, as long
// as the window can be seen and reached there: its size fits a screen and
// a grip of it lies on that screen. The frame is not asked about, since it
// differs between window managers and is none without one: a window left
// in the very corner (client at 0, 0 without a frame, or at 1, 20 under a
// thin one) comes back there.
// The filter window goes where it hides the least of the map: beside the
// main window, on the right first as the eye reads, then on the left, and
// only when neither side has room over the map's right edge, where the
// panels of the top-left corner stay visible.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <span>

// The frame's top-left of the main window when nothing else decides it.
inline constexpr QPoint kMainWindowFramePlace{33, 111};

// How much of a remembered window must lie on a screen, each way (or all of
// it when it is smaller), to count as visible there.
inline constexpr int kVisibleGrip = 40;

// Whether a window's client rectangle can be seen on one of the screens'
// available areas: it is no larger than that area and at least a
// kVisibleGrip square of it (the whole of a smaller side) lies on it.
bool VisibleOnAScreen(QRect client, std::span<const QRect> screens);

// The main window's client rectangle at start: the remembered one (its last
// client geometry) if it is visible on one of `screens` (by default on
// `available` alone); else the default client size with the frame at
// kMainWindowFramePlace, moved inside `available` when it would stick out;
// else, when even the default size does not fit, the whole available area
// less the frame.
QRect MainWindowPlace(QRect available, QMargins frame, std::optional<QRect> remembered,
                      std::span<const QRect> screens = {});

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
// Whether the window was closed maximised (its place is then the one it
// had before); false when nothing was kept.
void RememberWindowMaximised(const char* key, bool maximised);
bool RememberedWindowMaximised(const char* key);
