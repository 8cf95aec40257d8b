#pragma once
// The texts the viewer draws on the map: the freshness title, the rows of
// the route list and the ride information panel. A row's or a panel line's
// text too wide for the panel is cut short with "…" (FitText); one that
// fits is drawn as it always was.
#include "ridemap/core/canvas.h"
#include "ridemap/core/viewer_catalogue.h"
#include "ridemap/core/route_index.h"
#include "ridemap/core/window_layout.h"

#include <array>
#include <string>

// "Состояние на 5.01.2010" for a catalogue date of 4 January 2010 (UTF-8).
std::string FreshnessTitle(double catalogueDate);
// True when the catalogue is more than 30 days older than `now`.
bool IsOutdated(double catalogueDate, double now);
// Where a text stands on the canvas (right and bottom exclusive).
struct TextBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
};

// Draws the title and, for outdated data, the banner unless it is left
// out; returns where the banner stands (empty when it was not drawn).
TextBox DrawFreshness(Canvas& canvas, double catalogueDate, double now, bool banner = true);

// How wide a row's or a panel line's text may be: up to the panel's right edge.
inline constexpr int kPanelTextRoom = layout::kPanelRight - layout::kTextLeft;

// "1. v0042. 57 км. " followed by the ride's title (UTF-8).
std::string ListEntryText(uint16_t code, size_t row, uint16_t length, const RideCatalogue& catalogue);
void DrawListEntry(Canvas& canvas, const RouteTable& table, const RideCatalogue& catalogue,
                   uint16_t code, size_t row, Colour colour);
// The same row drawn with its top at y, as a scrolled list shows it.
void DrawListEntryAt(Canvas& canvas, const RouteTable& table, const RideCatalogue& catalogue,
                     uint16_t code, size_t row, Colour colour, int top);
// "Найдено маршрутов: N", the first row of a list too long to show whole.
std::string ListHeaderText(size_t count);
void DrawListHeader(Canvas& canvas, size_t count);

// The panel's six lines (UTF-8); a ride missing from the catalogue shows an
// empty record.
std::array<std::string, 6> RideInfoLines(uint16_t code, uint16_t length, const RideCatalogue& catalogue);
void DrawRideInfo(Canvas& canvas, const RouteTable& table, const RideCatalogue& catalogue,
                  uint16_t code, Colour colour);

