// The main window's part for the rides from A to B: the two points set by
// Shift+click or the right button's menu, the list of the rides through
// both in order (the click list's rows with each ride's section), the marks
// of A and B and the selected ride's section painted over the map, and the
// keys that swap the points (X) and end it all (Esc).
//
// In the default view the points are map pixels and the rides are found by
// a click's own rule on ridemap.dat; in any other view by the lines that a
// click there tests, within the same radius.
#include "ridemap/gui/Unit1.h"

#include "ridemap/core/colour_table.h"
#include "ridemap/core/window_layout.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

#include <algorithm>
#include <cmath>

namespace {

constexpr char kHintVia[] =
    "Подсказка: Маршруты из точки A в точку B, по длине участка. Выберите маршрут из списка; "
    "X меняет точки местами, Esc или щелчок по карте завершает";

// A Colour (0x00BBGGRR) for Qt.
QColor QtColour(Colour colour)
{
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// Half way to white: the section stands out brighter than the rest of the ride.
QColor Brighter(Colour colour)
{
    const QColor c = QtColour(colour);
    return QColor((c.red() + 255) / 2, (c.green() + 255) / 2, (c.blue() + 255) / 2);
}

}  // namespace

void TForm1::MakeViaControls()
{
    Image1->SetMarks([this](QPainter& painter, const QTransform& mapToWindow) { PaintViaMarks(painter, mapToWindow); });
    // Enabled only while there are points, so that Esc stays the ruler's
    // and X free otherwise.
    viaSwapKey_ = new QShortcut(QKeySequence(Qt::Key_X), this);
    connect(viaSwapKey_, &QShortcut::activated, this, [this] { SwapVia(); });
    viaEndKey_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(viaEndKey_, &QShortcut::activated, this, [this] { EndVia(); });
    ViaKeys();
}

void TForm1::ViaKeys()
{
    viaSwapKey_->setEnabled(viaA_ && viaB_);
    viaEndKey_->setEnabled(ViaShown());
}

// The items of the map's menu (the right button) for the rides from A to B.
void TForm1::AddViaItems(QMenu& menu, QPoint position)
{
    menu.addSeparator();
    menu.addAction(QString::fromUtf8("Отсюда (A)"), this, [this, position] { SetViaA(position); });
    menu.addAction(QString::fromUtf8("Сюда (B)"), this, [this, position] { SetViaB(position); });
    if (viaA_ && viaB_)
        menu.addAction(QString::fromUtf8("Поменять A и B местами\tX"), this, [this] { SwapVia(); });
    if (ViaShown())
        menu.addAction(QString::fromUtf8("Закончить A–B\tEsc"), this, [this] { EndVia(); });
}

std::optional<MapPoint> TForm1::MapPointAt(QPoint position) const
{
    if (scene_.Viewport().IsIdentity())
        return MapPoint{static_cast<double>(position.x()), static_cast<double>(position.y())};
    bool invertible = false;
    const QPointF at = scene_.MapToWindow().inverted(&invertible).map(QPointF(position) + QPointF(0.5, 0.5));
    if (!invertible)
        return std::nullopt;
    return MapPoint{at.x(), at.y()};
}

// A, then B; once both are set the next one starts again from A.
void TForm1::SetViaPoint(QPoint position)
{
    if (viaA_ && viaB_) {
        viaB_.reset();
        SetViaA(position);
    } else if (!viaA_) {
        SetViaA(position);
    } else {
        SetViaB(position);
    }
}

void TForm1::SetViaA(QPoint position)
{
    viaA_ = MapPointAt(position);
    if (viaA_ && viaB_)
        return ShowVia();
    viaB_.reset();
    via_.Clear();
    ViaKeys();
    Image1->update();
}

void TForm1::SetViaB(QPoint position)
{
    viaB_ = MapPointAt(position);
    ViaKeys();
    if (viaA_ && viaB_)
        ShowVia();
    else
        Image1->update();
}

void TForm1::SwapVia()
{
    if (!viaA_ || !viaB_)
        return;
    std::swap(viaA_, viaB_);
    ShowVia();
}

// Back to the map of all shown routes, as a click on an empty place leaves it.
void TForm1::EndVia()
{
    viaA_.reset();
    viaB_.reset();
    via_.Clear();
    ViaKeys();
    HideProfile();
    RunHandler([this] { Redraw(); });
}

void TForm1::ShowVia()
{
    ViaKeys();
    RunHandler([this] {
        HideProfile();
        ShowRideButtons(false);
        list_->HideScrollBar();
        list_->EndScrolled();
        pictures_.EnsureMap();
        surface_ = pictures_.PlainMap();
        EnsureRoutes();
        const RouteMask shown = shownRoutes_.Shown();
        const std::shared_ptr<const LineIndex> fineLines = scene_.FineLines();
        if (scene_.Viewport().IsIdentity() && fineLines) {
            // The database's points zigzag from pixel to pixel, which
            // lengthens a section by a fifth; the full-precision lines give
            // its true length, found within the click's reach as ever.
            via_.FindInLines(routes_, *fineLines, false, *viaA_, *viaB_, scene_.Viewport().HitRadius(), shown);
        } else if (scene_.Viewport().IsIdentity()) {
            via_.FindInDatabase(routes_, static_cast<int>(std::lround(viaA_->x)), static_cast<int>(std::lround(viaA_->y)),
                                static_cast<int>(std::lround(viaB_->x)), static_cast<int>(std::lround(viaB_->y)), shown);
        } else {
            bool fine = false;
            const std::shared_ptr<const LineIndex> lines = scene_.HitLines(&fine);
            if (lines)
                via_.FindInLines(routes_, *lines, !fine, *viaA_, *viaB_, scene_.Viewport().HitRadius(), shown);
            else
                via_.Clear();
        }
        list_->SetHits(via_.Codes(), [this](size_t row) { return via_.Note(row); });
        listMode_ = !via_.Rides().empty();
        view_ = listMode_ ? View::List : View::AllRoutes;
        surface_ = pictures_.Picture(listMode_);
        if (listMode_)
            list_->Draw();
        SetHint(kHintVia);
    });
}

// The profile's points carry their distance along the track: matched to the
// line as the times are, they give the section's columns on the plot.
void TForm1::MarkViaSection(const std::vector<ProfilePoint>& plotted, double spanKm)
{
    viaProfileSpan_.reset();
    if (!ViaShown() || !(spanKm > 0))
        return;
    for (size_t row = 0; row < via_.Rides().size(); ++row) {
        const ViaRide& ride = via_.Rides()[row];
        if (ride.code != selectedCode_)
            continue;
        std::vector<TimedPoint> track;
        track.reserve(plotted.size());
        for (const ProfilePoint& point : plotted)
            track.push_back({point.lon, point.lat, point.distanceKm});
        const auto along = SectionTrackValues(ride.xy, ride.wholePixels, track, ride.section.from, ride.section.to);
        if (!along || !std::isfinite(along->first) || !std::isfinite(along->second))
            return;
        auto column = [spanKm](double km) {
            return layout::kPlotOriginX + static_cast<int>(std::lround(km * layout::kPlotAxisPixels / spanKm));
        };
        viaProfileSpan_ = ProfileSpan{ride.code, column(along->first), column(along->second)};
        return;
    }
}

void TForm1::PaintViaMarks(QPainter& painter, const QTransform& mapToWindow) const
{
    if (!ViaShown())
        return;
    painter.save();
    // The section on the profile's plot: a light band in the ride's colour
    // behind the read-out, with an edge at each end.
    if (profileOverlay_.Shown() && viaProfileSpan_ && viaProfileSpan_->code == selectedCode_) {
        const QRect plot = ProfileOverlay::kPlotArea;
        const int left = std::clamp(std::min(viaProfileSpan_->fromX, viaProfileSpan_->toX), plot.left(), plot.right());
        const int right = std::clamp(std::max(viaProfileSpan_->fromX, viaProfileSpan_->toX), plot.left(), plot.right());
        QColor band = QtColour(selectedColour_);
        band.setAlpha(60);
        painter.fillRect(QRect(left, plot.top(), right - left + 1, plot.height()), band);
        painter.fillRect(QRect(left, plot.top(), 1, plot.height()), QtColour(selectedColour_));
        painter.fillRect(QRect(right, plot.top(), 1, plot.height()), QtColour(selectedColour_));
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The selected ride's section, brighter and wider than the ride drawn under it.
    if (view_ == View::Selected) {
        for (size_t row = 0; row < via_.Rides().size(); ++row) {
            if (via_.Rides()[row].code != selectedCode_)
                continue;
            QPen pen(Brighter(selectedColour_), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(pen);
            for (const auto& part : via_.Parts(row)) {
                QPainterPath path;
                for (size_t k = 0; k < part.size(); ++k) {
                    const QPointF p = mapToWindow.map(QPointF(part[k].x, part[k].y));
                    if (k == 0)
                        path.moveTo(p);
                    else
                        path.lineTo(p);
                }
                painter.drawPath(path);
            }
            break;
        }
    }
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    const std::pair<const std::optional<MapPoint>*, const char*> marks[] = {{&viaA_, "A"}, {&viaB_, "B"}};
    for (const auto& [point, name] : marks) {
        if (!*point)
            continue;
        const QPointF at = mapToWindow.map(QPointF((*point)->x, (*point)->y));
        // A ring, so that the rides through the point show inside it.
        painter.setPen(QPen(Qt::black, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(at, 5, 5);
        const QRectF label(at.x() + 7, at.y() - 18, 14, 14);
        painter.fillRect(label, QColor(255, 255, 255, 220));
        painter.drawText(label, Qt::AlignCenter, QString::fromLatin1(name));
    }
    painter.restore();
}
