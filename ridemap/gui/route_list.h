#pragma once
// The list of the rides through a clicked point, in the top-left corner:
// each row in its ride's colour, the row under a click, and for a list whose
// rows would run below the hint line (which follows the window's bottom
// edge) a header, the rows that fit under it
// and a scroll bar right of them, which the wheel over the list moves too.
// The rows are drawn into the window's surface, over the listed routes.
#include "ridemap/core/canvas.h"
#include "ridemap/core/route_index.h"
#include "ridemap/core/viewer_catalogue.h"
#include "ridemap/gui/drawing_surface.h"

#include <QObject>
#include <QPoint>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QScrollBar;
class QWheelEvent;
class QWidget;

class RouteList : public QObject {
    Q_OBJECT
public:
    // The surface, routes and catalogue must outlive the list; the scroll
    // bar is made in the window.
    RouteList(DrawingSurface& surface, const RouteIndex& routes, const RideCatalogue& catalogue, QWidget* window);

    QScrollBar* ScrollBar() const { return scrollBar_; }
    // Draws a listed route in its colour; by default on the surface.
    void SetRouteDrawer(std::function<void(uint16_t code, Colour colour)> draw) { drawRoute_ = std::move(draw); }
    // The row colours, made anew at start-up.
    void ResetColours();
    const std::vector<Colour>& Colours() const { return colours_; }
    Colour ColourOf(size_t row);

    // The codes of the listed rides, in row order.
    const std::vector<uint16_t>& Hits() const { return hits_; }
    void SetHits(std::vector<uint16_t> hits)
    {
        hits_ = std::move(hits);
        notes_ = nullptr;
    }
    // The same with a note per row, drawn before the ride's title; asked
    // for when the row is drawn.
    void SetHits(std::vector<uint16_t> hits, std::function<std::string(size_t row)> notes)
    {
        hits_ = std::move(hits);
        notes_ = std::move(notes);
    }
    void Clear()
    {
        hits_.clear();
        notes_ = nullptr;
    }
    // Draws the listed routes and the rows on the surface, which shows the
    // light map: a list that fits under its routes, a longer one over them.
    void Draw();

    // Where the hint line is: a list whose rows would run below it is
    // scrolled. The window's height moves it.
    void SetHintTop(int hintTop);
    size_t RowsThatFit() const { return rowsThatFit_; }

    // Whether the list shows a header, a window of its rows and the scroll
    // bar, and the hit list index of its first shown row.
    bool Scrolled() const { return scrolled_; }
    size_t FirstShownRow() const;
    // The list is no longer shown (its rows are read until then).
    void EndScrolled() { scrolled_ = false; }
    void HideScrollBar();
    // The row under a window position, if any; whether it is the header.
    std::optional<size_t> RowAt(QPoint at) const;
    bool OnHeader(QPoint at) const;
    // The wheel over the rows of a scrolled list scrolls it.
    // Returns whether the list took it.
    bool Wheel(QWheelEvent* event);
    // Shows the rows from this one on, in a scrolled list.
    void ScrollTo(size_t first);

signals:
    // The shown rows were drawn anew after a scroll.
    void Redrawn();

private:
    void DrawRoute(uint16_t code, Colour colour);
    void ShowScrolled();
    void DrawScrolled();
    std::string NoteOf(size_t row) const { return notes_ ? notes_(row) : std::string(); }

    DrawingSurface& surface_;
    const RouteIndex& routes_;
    const RideCatalogue& catalogue_;
    QScrollBar* scrollBar_;
    std::vector<Colour> colours_;
    std::vector<uint16_t> hits_;
    std::function<std::string(size_t)> notes_;
    bool scrolled_ = false;
    size_t rowsThatFit_ = 0;
    size_t scrolledRows_ = 0;
    int listBottom_ = 0;
    DrawingSurface base_;
    std::function<void(uint16_t, Colour)> drawRoute_;  // the light map with the listed routes, under a scrolled list
};
