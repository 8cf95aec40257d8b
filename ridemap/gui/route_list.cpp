#include "ridemap/gui/route_list.h"

#include "ridemap/core/colour_table.h"
#include "ridemap/core/ride_panels.h"
#include "ridemap/core/window_layout.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <algorithm>

using namespace layout;

namespace {

constexpr size_t kColourTableSize = 1000;

}  // namespace

RouteList::RouteList(DrawingSurface& surface, const RouteIndex& routes, const RideCatalogue& catalogue,
                     QWidget* window)
    : QObject(window), surface_(surface), routes_(routes), catalogue_(catalogue)
{
    scrollBar_ = new QScrollBar(Qt::Vertical, window);
    scrollBar_->setSingleStep(1);
    SetHintTop(kHintTop);
    scrollBar_->hide();
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this] {
        if (scrolled_)
            DrawScrolled();
    });
}

void RouteList::DrawRoute(uint16_t code, Colour colour)
{
    if (drawRoute_)
        drawRoute_(code, colour);
    else
        routes_.DrawRoute(code, colour, surface_);
}

void RouteList::SetHintTop(int hintTop)
{
    // Room for a header and one row at least, however small the window.
    rowsThatFit_ = std::max<size_t>(2, static_cast<size_t>(std::max(0, hintTop - kListTop) / kRowHeight));
    scrolledRows_ = rowsThatFit_ - 1;
    listBottom_ = kScrolledRowsTop + kRowHeight * static_cast<int>(scrolledRows_);
    scrollBar_->setGeometry(kPanelRight, kScrolledRowsTop, kScrollBarWidth, listBottom_ - kScrolledRowsTop);
    scrollBar_->setPageStep(static_cast<int>(scrolledRows_));
}

void RouteList::ResetColours() { colours_ = BuildColourTable(kColourTableSize); }

Colour RouteList::ColourOf(size_t row) { return RowColour(colours_, row); }

void RouteList::Draw()
{
    const RouteTable& table = routes_.Table();
    if (hits_.size() <= rowsThatFit_) {
        for (size_t i = 0; i < hits_.size(); ++i)
            DrawListEntry(surface_, table, catalogue_, hits_[i], i, ColourOf(i), NoteOf(i));
        // The highlighted routes cross over the rows.
        for (size_t i = 0; i < hits_.size(); ++i)
            DrawRoute(hits_[i], ColourOf(i));
    } else {
        // Too many to show whole: the rows go over the routes, so that
        // every shown row can be read and clicked.
        for (size_t i = 0; i < hits_.size(); ++i)
            DrawRoute(hits_[i], ColourOf(i));
        ShowScrolled();
    }
}

void RouteList::ShowScrolled()
{
    base_ = surface_;
    scrolled_ = true;
    {
        const QSignalBlocker blocker(scrollBar_);
        scrollBar_->setRange(0, static_cast<int>(hits_.size() - scrolledRows_));
        scrollBar_->setValue(0);
    }
    scrollBar_->show();
    DrawScrolled();
}

size_t RouteList::FirstShownRow() const { return scrolled_ ? static_cast<size_t>(scrollBar_->value()) : 0; }

void RouteList::DrawScrolled()
{
    surface_ = base_;
    // The rows' outline as in a whole list, drawn after the thin routes.
    surface_.SetPen({.width = kLightRoutesPenWidth});
    DrawListHeader(surface_, hits_.size());
    const size_t first = FirstShownRow();
    for (size_t k = 0; k < scrolledRows_ && first + k < hits_.size(); ++k)
        DrawListEntryAt(surface_, routes_.Table(), catalogue_, hits_[first + k], first + k, ColourOf(first + k),
                        kScrolledRowsTop + kRowHeight * static_cast<int>(k), NoteOf(first + k));
    emit Redrawn();
}

void RouteList::HideScrollBar() { scrollBar_->hide(); }

bool RouteList::Wheel(QWheelEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (!scrolled_ || !scrollBar_->isVisible() || at.x() < kPanelLeft || at.x() >= scrollBar_->geometry().right() + 1
        || at.y() < kListTop || at.y() >= listBottom_)
        return false;
    QCoreApplication::sendEvent(scrollBar_, event);
    return true;
}

void RouteList::ScrollTo(size_t first)
{
    if (scrolled_)
        scrollBar_->setValue(static_cast<int>(first));
}

std::optional<size_t> RouteList::RowAt(QPoint at) const
{
    const int x = at.x(), y = at.y();
    if (x < kRowLeft || x > kRowRight)
        return std::nullopt;
    if (!scrolled_) {
        if (y >= kListTop && y < kListTop + kRowHeight * static_cast<int>(hits_.size()))
            return static_cast<size_t>((y - kListTop) / kRowHeight);
        return std::nullopt;
    }
    if (y < kScrolledRowsTop || y >= listBottom_)
        return std::nullopt;
    const size_t row = FirstShownRow() + static_cast<size_t>((y - kScrolledRowsTop) / kRowHeight);
    return row < hits_.size() ? std::optional<size_t>(row) : std::nullopt;
}

bool RouteList::OnHeader(QPoint at) const
{
    return scrolled_ && at.x() >= kRowLeft && at.x() <= kRowRight && at.y() >= kListTop && at.y() < kScrolledRowsTop;
}
