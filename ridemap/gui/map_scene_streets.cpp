// The street map's attribution in the map's bottom-right corner while it
// shows (its tiles are the base layer's source, see MapScene::PushGround).
#include "ridemap/gui/map_scene.h"

#include "ridemap/gui/tiles/street_layer.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

namespace {

// Above the bottom strip's buttons, as the density legend sits.
constexpr int kAttributionBottomGap = 36;
constexpr int kAttributionPadding = 3;
constexpr int kAttributionPixelSize = 11;

QFont AttributionFont()
{
    QFont font("DejaVu Sans");
    font.setPixelSize(kAttributionPixelSize);
    return font;
}

QString AttributionText(const StreetLayer& streets)
{
    return QString::fromStdString(streets.Source().attribution);
}

}  // namespace

QRect MapScene::AttributionRect(QSize window) const
{
    if (!streets_ || AttributionText(*streets_).isEmpty() || !streets_->ZoomAt(Scale()))
        return {};
    const QFontMetrics metrics(AttributionFont());
    const QSize text = metrics.size(Qt::TextSingleLine, AttributionText(*streets_));
    const QSize box = text + QSize(2 * kAttributionPadding, 2 * kAttributionPadding);
    return QRect(QPoint(window.width() - box.width(), window.height() - kAttributionBottomGap - box.height()), box);
}

void MapScene::PaintAttribution(QPainter& painter, QSize window) const
{
    const QRect box = AttributionRect(window);
    if (box.isEmpty())
        return;
    painter.save();
    painter.fillRect(box, QColor(255, 255, 255, 200));
    painter.setFont(AttributionFont());
    painter.setPen(streets_->Source().attributionLink.empty() ? QColor(40, 40, 40) : QColor(0, 60, 160));
    painter.drawText(box, Qt::AlignCenter, AttributionText(*streets_));
    painter.restore();
}
