#include "ridemap/core/ride_panels.h"

#include "ridemap/core/colour_table.h"
#include "ridemap/core/text_fit.h"
#include "ridemap/core/window_layout.h"

#include "common/codepage.h"
#include "common/datevalue.h"
#include "common/ridecode.h"

#include <algorithm>
#include <cstdio>

namespace {

using layout::kInfoBottom;
using layout::kInfoLineHeight;
using layout::kInfoTop;
using layout::kListTop;
using layout::kPanelLeft;
using layout::kPanelRight;
using layout::kRowHeight;
using layout::kTextLeft;

constexpr const char* kBannerLines[3] = {
    "База данных треков устарела!!!",
    "Рекомендуем обновить базу треков",
    "с помощью программы rideupdate.exe",
};

// 24 points at 96 dpi and the font's line gap.
constexpr int kBannerLineHeight = 38;

bool IsBrevet(uint16_t code) { return code >= 10000 && code <= 19999; }

TextMeasure Measure(const Canvas& canvas)
{
    return [&canvas](const std::string& text) { return canvas.TextWidth(text); };
}

}  // namespace

std::string FreshnessTitle(double catalogueDate)
{
    int year, month, day;
    DecodeDateValue(catalogueDate + 1, year, month, day);
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d.%04d", day, month, year);
    return std::string("Состояние на ") + text;
}

bool IsOutdated(double catalogueDate, double now)
{
    return now - catalogueDate > 30;
}

TextBox DrawFreshness(Canvas& canvas, double catalogueDate, double now, bool banner)
{
    TextBox box;
    const std::string title = FreshnessTitle(catalogueDate);
    const std::string face = canvas.FontFace();
    const BrushStyle brushStyle = canvas.CurrentBrushStyle();
    canvas.SetBrush({.style = BrushStyle::Clear});
    // A black shadow two pixels below and right of the orange title.
    canvas.SetFont({.face = "Arial", .size = 32, .colour = 0x000000, .style = FontStyle::None});
    canvas.TextOut(20, 20, title);
    canvas.SetFont({.colour = 0x4080FF});
    canvas.TextOut(18, 18, title);
    canvas.SetFont({.face = face});
    if (banner && IsOutdated(catalogueDate, now)) {
        canvas.SetFont({.size = 24, .colour = 0x000000});
        // From the red text's corner to the shadow's end; a line is 32
        // pixels high and so ends below the next line's top.
        box = {19, 69, 20, 70 + 30 * 2 + kBannerLineHeight};
        for (int i = 0; i < 3; ++i) {
            canvas.TextOut(20, 70 + 30 * i, kBannerLines[i]);
            box.right = std::max(box.right, 20 + canvas.TextWidth(kBannerLines[i]));
        }
        canvas.SetFont({.colour = 0x0000FF});
        for (int i = 0; i < 3; ++i)
            canvas.TextOut(19, 69 + 30 * i, kBannerLines[i]);
    }
    canvas.SetFont({.size = 10});
    canvas.SetBrush({.style = brushStyle});
    return box;
}

std::string ListEntryText(uint16_t code, size_t row, uint16_t length, const RideCatalogue& catalogue)
{
    std::string text = std::to_string(row + 1) + ". " + RideCodeText(code) + ". "
                       + std::to_string(length) + " км. ";
    if (IsBrevet(code))
        text += "Бревет ";
    return text + Cp1251ToUtf8(RideName(catalogue, code));
}

void DrawListEntry(Canvas& canvas, const RouteTable& table, const RideCatalogue& catalogue,
                   uint16_t code, size_t row, Colour colour)
{
    DrawListEntryAt(canvas, table, catalogue, code, row, colour, kListTop + kRowHeight * static_cast<int>(row));
}

void DrawListEntryAt(Canvas& canvas, const RouteTable& table, const RideCatalogue& catalogue,
                     uint16_t code, size_t row, Colour colour, int top)
{
    const std::string text = ListEntryText(code, row, RouteLength(table, code), catalogue);
    canvas.SetPen({.colour = kPanelColour});
    canvas.SetBrush({.colour = kPanelColour, .style = BrushStyle::Solid});
    canvas.Rectangle(kPanelLeft, top, kPanelRight, top + kRowHeight);
    canvas.SetFont({.colour = colour, .style = FontStyle::Underline});
    canvas.TextOut(kTextLeft, top, FitText(text, kPanelTextRoom, Measure(canvas)));
}

std::string ListHeaderText(size_t count)
{
    return "Найдено маршрутов: " + std::to_string(count);
}

void DrawListHeader(Canvas& canvas, size_t count)
{
    canvas.SetPen({.colour = kPanelColour});
    canvas.SetBrush({.colour = kPanelColour, .style = BrushStyle::Solid});
    canvas.Rectangle(kPanelLeft, kListTop, kPanelRight, kListTop + kRowHeight);
    canvas.SetFont({.colour = 0x000000, .style = FontStyle::None});
    canvas.TextOut(kTextLeft, kListTop, ListHeaderText(count));
}

std::array<std::string, 6> RideInfoLines(uint16_t code, uint16_t length, const RideCatalogue& catalogue)
{
    static const Tveloprobeg kEmptyRide;
    const Tveloprobeg* found = FindRide(catalogue, code);
    const Tveloprobeg& ride = found ? *found : kEmptyRide;

    std::array<std::string, 6> lines;
    // The kind follows the code and trip number, not the catalogue's header word.
    if (IsBrevet(ride.code))
        lines[0] = "Бревет: ";
    else if (ride.tripNumber != 0)
        lines[0] = "Велопоход: ";
    else
        lines[0] = "Велопробег: ";
    lines[0] += Cp1251ToUtf8(ride.name);
    lines[1] = "Код: " + RideCodeText(code);
    if (ride.number > 0)
        lines[1] += " №" + std::to_string(ride.number);
    if (ride.tripNumber > 0)
        lines[1] += " П№" + std::to_string(ride.tripNumber);
    lines[2] = "Состоялся: " + Cp1251ToUtf8(ride.dateText);
    lines[3] = "Участвовали: " + Cp1251ToUtf8(ride.participants);
    lines[4] = "Дистанция: " + std::to_string(length) + " км";
    lines[5] = "Можно посмотреть: " + Cp1251ToUtf8(ride.whatToSee);
    return lines;
}

void DrawRideInfo(Canvas& canvas, const RouteTable& table, const RideCatalogue& catalogue,
                  uint16_t code, Colour colour)
{
    const std::array<std::string, 6> lines = RideInfoLines(code, RouteLength(table, code), catalogue);
    canvas.SetPen({.colour = kPanelColour});
    canvas.SetBrush({.colour = kPanelColour});
    canvas.Rectangle(kPanelLeft, kInfoTop, kPanelRight, kInfoBottom);
    canvas.SetFont({.colour = colour, .style = FontStyle::None});
    for (size_t i = 0; i < lines.size(); ++i)
        canvas.TextOut(kTextLeft, kInfoTop + kInfoLineHeight * static_cast<int>(i),
                       FitText(lines[i], kPanelTextRoom, Measure(canvas)));
}
