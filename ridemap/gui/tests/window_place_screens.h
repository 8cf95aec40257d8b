#pragma once
// The desktop of the window place tests (the offscreen platform's
// configuration file): two screens side by side; and rectangles in the
// tests' messages.
#include <QRect>

#include <ostream>

inline void PrintTo(const QRect& r, std::ostream* out)
{
    *out << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}

namespace placescreens {

inline const QRect kLeft(0, 0, 1920, 1080);
inline const QRect kRight(1920, 0, 2560, 1440);

inline constexpr char kConfiguration[] = R"({
  "screens": [
    {"name": "left", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "right", "x": 1920, "y": 0, "width": 2560, "height": 1440, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
  ]
})";

}  // namespace placescreens
