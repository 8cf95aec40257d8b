#include "ridemap/gui/profile_overlay.h"

#include "ridemap/core/window_layout.h"
#include "ridemap/gui/drawing_surface.h"

#include "common/geodesy.h"
#include "common/ridecode.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kRingRadius = 5;
// The read-out stays inside the profile's panel, and the cursor between the
// panel's top edge and the distance axis.
constexpr int kPanelRight = layout::kProfileLastX;
constexpr int kPlotTop = layout::kProfileTop + 1;
constexpr int kAxisY = layout::kPlotOriginY;
const QColor kCursorColour(64, 64, 64);
const QColor kBoxColour(255, 255, 240);

QString Decimal(double value, int decimals)
{
    // A height of 1e300 in a damaged track must not fill the panel with digits.
    QString text = std::fabs(value) < 1e9 ? QString::number(value, 'f', decimals) : QString::number(value, 'g', 3);
    if (text.startsWith(QLatin1Char('-')) && text.toDouble() == 0)
        text.remove(0, 1);
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

// A box of text lines with a thin frame, its top-left at `at`.
QRect TextBox(const QFontMetrics& metrics, const QStringList& lines)
{
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    return QRect(0, 0, width + 6, metrics.height() * static_cast<int>(lines.size()) + 4);
}

void DrawTextBox(QPainter& painter, const QRect& box, const QStringList& lines)
{
    painter.setPen(QColor(Qt::black));
    painter.setBrush(kBoxColour);
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    const QFontMetrics metrics = painter.fontMetrics();
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(box.left() + 3, box.top() + 2 + metrics.height() * i + metrics.ascent(), lines[i]);
}

}  // namespace

const QRect ProfileOverlay::kPlotArea(QPoint(layout::kPlotOriginX, layout::kProfileTop),
                                      QPoint(layout::kProfileLastX, layout::kProfileLastY));

void ProfileOverlay::Show(std::vector<ProfilePoint> points, double spanKm, uint16_t code, Colour colour)
{
    shown_ = true;
    points_ = std::move(points);
    summary_ = SummariseClimbs(points_);
    spanKm_ = spanKm;
    code_ = code;
    colour_ = colour;
    reading_.reset();
}

void ProfileOverlay::Hide()
{
    *this = ProfileOverlay();
}

bool ProfileOverlay::MouseAt(QPoint position)
{
    if (!shown_)
        return false;
    if (!kPlotArea.contains(position) || !(spanKm_ > 0))
        return MouseLeft();
    reading_ = ReadProfileAt(points_, PlotColumnDistance(position.x(), spanKm_));
    cursorX_ = position.x();
    cursorY_ = position.y();
    return true;
}

bool ProfileOverlay::MouseLeft()
{
    const bool was = reading_.has_value();
    reading_.reset();
    return was;
}

std::optional<QPoint> ProfileOverlay::Marker() const
{
    if (!reading_)
        return std::nullopt;
    return QPoint(LonToMapX(reading_->lon), LatToMapY(reading_->lat));
}

QStringList ProfileOverlay::ReadoutLines() const
{
    if (!reading_)
        return {};
    return {Decimal(reading_->distanceKm, 2) + QStringLiteral(" км"),
            Decimal(reading_->elevation, 0) + QStringLiteral(" м"),
            QStringLiteral("уклон ") + Decimal(reading_->gradePercent, 1) + QStringLiteral(" %")};
}

QString ProfileOverlay::SummaryLine() const
{
    if (!summary_)
        return {};
    return QString::fromStdString(RideCodeText(code_))
           + QStringLiteral(": подъём %1 м, спуск %2 м, высота %3–%4 м")
                 .arg(Decimal(summary_->ascent, 0), Decimal(summary_->descent, 0), Decimal(summary_->lowest, 0),
                      Decimal(summary_->highest, 0));
}

void ProfileOverlay::Paint(QPainter& painter, const QTransform& mapToWindow) const
{
    if (!reading_)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(DrawingSurface::MakeFont("MS Sans Serif", 8, FontStyle::None));
    const QFontMetrics metrics = painter.fontMetrics();

    painter.setPen(kCursorColour);
    painter.drawLine(cursorX_, kPlotTop, cursorX_, kAxisY - 1);

    const QStringList summary{SummaryLine()};
    QRect top = TextBox(metrics, summary);
    top.moveTopRight(QPoint(kPanelRight - 2, kPlotTop + 1));
    DrawTextBox(painter, top, summary);

    // Beside the cursor, on the side with room, at the mouse's height.
    const QStringList lines = ReadoutLines();
    QRect box = TextBox(metrics, lines);
    const int left = cursorX_ + 6 + box.width() <= kPanelRight ? cursorX_ + 6 : cursorX_ - 6 - box.width();
    const int topY = std::clamp(cursorY_ - box.height() / 2, top.bottom() + 3, kAxisY - 2 - box.height());
    box.moveTopLeft(QPoint(left, topY));
    DrawTextBox(painter, box, lines);

    if (const std::optional<QPoint> marker = Marker()) {
        // The panels (details and profile) cover the map there.
        const QRegion panels(QRect(QPoint(layout::kPanelLeft, layout::kInfoTop),
                                   QPoint(layout::kPanelRight - 1, layout::kProfileBottom - 1)));
        painter.setClipRegion(QRegion(painter.window()).subtracted(panels));
        painter.setPen(QPen(QColor(ToQRgb(colour_)), 2));
        painter.setBrush(Qt::NoBrush);
        if (mapToWindow.isIdentity()) {
            painter.drawEllipse(*marker, kRingRadius, kRingRadius);
        } else {
            painter.setRenderHint(QPainter::Antialiasing);
            const QPointF at = mapToWindow.map(QPointF(MapXOfLon(reading_->lon), MapYOfLat(reading_->lat)));
            painter.drawEllipse(at, kRingRadius, kRingRadius);
        }
    }
    painter.restore();
}
