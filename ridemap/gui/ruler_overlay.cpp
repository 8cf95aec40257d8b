#include "ridemap/gui/ruler_overlay.h"

#include "ridemap/core/ruler.h"
#include "ridemap/gui/qt_text.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <numeric>

namespace {

const QColor kRulerColour(0xC0, 0x00, 0x00);
const QColor kLabelBackground(255, 255, 255, 220);

// A text in a light box, its left and baseline near `at`.
void Label(QPainter& painter, QPointF at, const QString& text, bool bold = false)
{
    QFont font = painter.font();
    font.setBold(bold);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    QRectF box = QRectF(metrics.boundingRect(text)).adjusted(-3, -1, 3, 1);
    box.moveTopLeft(at + QPointF(6, -box.height() - 4));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kLabelBackground);
    painter.drawRect(box);
    painter.setPen(kRulerColour);
    painter.drawText(box, Qt::AlignCenter, text);
}

}  // namespace

RulerOverlay::RulerOverlay(QWidget* view, std::function<QTransform()> mapToWindow)
    : QWidget(view), view_(view), mapToWindow_(std::move(mapToWindow))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(view->rect());
    hide();
    view->installEventFilter(this);
}

void RulerOverlay::Start()
{
    points_.clear();
    legs_.clear();
    active_ = true;
    setGeometry(view_->rect());
    show();
    raise();
    setCursor(Qt::CrossCursor);
    view_->setCursor(Qt::CrossCursor);
}

void RulerOverlay::End()
{
    active_ = false;
    points_.clear();
    legs_.clear();
    pointer_.reset();
    view_->unsetCursor();
    hide();
}

MapPoint RulerOverlay::MapPointAt(QPointF windowPixel) const
{
    const QPointF at = mapToWindow_().inverted().map(windowPixel + QPointF(0.5, 0.5));
    return {at.x(), at.y()};
}

void RulerOverlay::AddAt(QPoint windowPixel)
{
    if (!active_)
        return;
    points_.push_back(MapPointAt(windowPixel));
    legs_ = LegMetres(points_);
    update();
}

double RulerOverlay::TotalMetres() const
{
    return std::accumulate(legs_.begin(), legs_.end(), 0.0);
}

void RulerOverlay::paintEvent(QPaintEvent*)
{
    if (points_.empty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QTransform transform = mapToWindow_();
    const auto window = [&](MapPoint p) { return transform.map(QPointF(p.x, p.y)); };

    QPen pen(kRulerColour, 2);
    painter.setPen(pen);
    for (size_t i = 1; i < points_.size(); ++i)
        painter.drawLine(window(points_[i - 1]), window(points_[i]));
    double total = TotalMetres();
    if (pointer_) {
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.drawLine(window(points_.back()), window(*pointer_));
    }
    painter.setBrush(Qt::white);
    painter.setPen(QPen(kRulerColour, 2));
    for (const MapPoint& point : points_)
        painter.drawEllipse(window(point), 3.5, 3.5);

    for (size_t i = 0; i < legs_.size(); ++i) {
        const QPointF middle = (window(points_[i]) + window(points_[i + 1])) / 2;
        Label(painter, middle, Utf8(DistanceText(legs_[i])));
    }
    QPointF end = window(points_.back());
    if (pointer_) {
        const double last = GeodesicMetres(MapToLonLat(points_.back()), MapToLonLat(*pointer_));
        total += last;
        end = window(*pointer_);
        if (!legs_.empty())
            Label(painter, (window(points_.back()) + end) / 2, Utf8(DistanceText(last)));
    }
    Label(painter, end + QPointF(4, 22), QString::fromUtf8("Всего: ") + Utf8(DistanceText(total)), true);
}

bool RulerOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != view_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
        setGeometry(view_->rect());
        break;
    case QEvent::MouseMove: {
        const QPointF at = static_cast<QMouseEvent*>(event)->position();
        if (active_ && !points_.empty()) {
            pointer_ = MapPointAt(at);
            update();
        }
        emit pointerMoved(at);
        break;
    }
    case QEvent::Leave:
        if (pointer_) {
            pointer_.reset();
            update();
        }
        emit pointerLeft();
        break;
    case QEvent::MouseButtonPress: {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::RightButton) {
            emit rightPressed(press->position().toPoint());
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
