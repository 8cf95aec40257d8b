#pragma once
// Where the main window puts what it shows, in window pixels from its
// top-left corner: every file that draws or hit-tests a panel, the list, the
// profile's plot or the bottom strip takes its coordinates from here. At
// zoom 1 a window pixel is a map pixel.
#include <cstddef>

namespace layout {

constexpr int kWindowWidth = 1200;
constexpr int kWindowHeight = 809;
// The window may be made smaller than the default down to this; the
// panels and the bottom strip keep their distances from its edges.
constexpr int kMinimumWindowWidth = 480;
constexpr int kMinimumWindowHeight = 320;

// The bottom strip: the hint, "Фильтр…" and "Обновить треки".
constexpr int kHintLeft = 16;
constexpr int kHintTop = 792;
constexpr int kButtonTop = 784;
constexpr int kButtonHeight = 25;
constexpr int kUpdateButtonLeft = 1096;
constexpr int kUpdateButtonWidth = 99;
// The filter button stands left of "Обновить треки"; the hint stops short of it.
constexpr int kFilterButtonWidth = 75;
constexpr int kFilterButtonLeft = kUpdateButtonLeft - 4 - kFilterButtonWidth;
constexpr int kHintGap = 4;

// The panels in the top-left corner: the list's rows, the ride's details
// and the profile, on the panel colour from x kPanelLeft up to kPanelRight
// (exclusive), their texts from kTextLeft.
constexpr int kPanelLeft = 22;
constexpr int kPanelRight = 445;
constexpr int kTextLeft = 30;

// The list: rows kRowHeight high from kListTop; a click selects a row
// between kRowLeft and kRowRight. A list is shown whole while its rows end
// above the hint line; a longer one shows a header row, the rows that fit
// under it and a scroll bar right of the rows.
constexpr int kRowLeft = 25;
constexpr int kRowRight = 440;
constexpr int kListTop = 20;
constexpr int kRowHeight = 20;
constexpr size_t kRowsThatFit = (kHintTop - kListTop) / kRowHeight;
constexpr size_t kScrolledRows = kRowsThatFit - 1;
constexpr int kScrolledRowsTop = kListTop + kRowHeight;
constexpr int kListBottom = kScrolledRowsTop + kRowHeight * static_cast<int>(kScrolledRows);
constexpr int kScrollBarWidth = 16;
// A single hit is selected through a click on its would-be first row.
constexpr int kFirstRowX = 30;
constexpr int kFirstRowY = 25;

// The ride's details: six lines from kInfoTop, and the buttons under them.
constexpr int kInfoTop = 20;
constexpr int kInfoBottom = 210;
constexpr int kInfoLineHeight = 20;
constexpr int kRideButtonLeft = 48;
constexpr int kPageButtonTop = 144;
constexpr int kPageButtonWidth = 353;
constexpr int kProfileButtonTop = 176;
constexpr int kProfileButtonWidth = 177;
constexpr int kCustomButtonLeft = 224;

// The elevation profile under the details: its panel, and the plot whose
// origin (distance 0, the lowest height of the axis) is at (kPlotOriginX,
// kPlotOriginY), with kPlotAxisPixels columns for the distance axis and
// kPlotHeightPixels rows for the height axis; the height labels stand left
// of the origin, the distance axis' arrow ends at kProfileAxisEndX.
constexpr int kProfileTop = 210;
constexpr int kProfileBottom = 440;
constexpr int kPlotOriginX = 62;
constexpr int kPlotOriginY = 420;
constexpr int kPlotAxisPixels = 370;
constexpr int kPlotHeightPixels = 190;
constexpr int kProfileAxisEndX = 442;
// The last column and row inside the profile's panel.
constexpr int kProfileLastX = kPanelRight - 1;
constexpr int kProfileLastY = kProfileBottom - 1;

}  // namespace layout
