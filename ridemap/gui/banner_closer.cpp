#include "ridemap/gui/banner_closer.h"

#include "ridemap/core/window_layout.h"

#include <QEvent>
#include <QHoverEvent>
#include <QToolButton>
#include <QWidget>

namespace {

constexpr int kButtonSize = 22;
// The mouse this close to the banner or the button counts as over it.
constexpr int kNear = 12;

}  // namespace

BannerCloser::BannerCloser(QWidget* window, QWidget* map) : QObject(window), window_(window), map_(map)
{
    button_ = new QToolButton(window);
    button_->setText(QStringLiteral("✕"));
    button_->setToolTip(QStringLiteral("Закрыть предупреждение"));
    button_->setAutoRaise(false);
    button_->resize(kButtonSize, kButtonSize);
    button_->hide();
    connect(button_, &QToolButton::clicked, this, [this] {
        closed_ = true;
        button_->hide();
        emit closed();
    });
    map_->setAttribute(Qt::WA_Hover);
    map_->installEventFilter(this);
    button_->installEventFilter(this);
}

void BannerCloser::SetBanner(QRect box)
{
    banner_ = box;
    Place();
}

void BannerCloser::Place()
{
    // At the banner's top-right, inside the window.
    const int x = std::min(banner_.right() + 4, window_->width() - kButtonSize - 2);
    button_->move(std::max(0, x), banner_.top());
}

bool BannerCloser::MouseNear() const
{
    if (overButton_)
        return true;
    return mouseAt_ && banner_.united(button_->geometry()).adjusted(-kNear, -kNear, kNear, kNear).contains(*mouseAt_);
}

void BannerCloser::Update(bool bannerShown)
{
    shown_ = bannerShown && !closed_ && !banner_.isEmpty();
    if (!shown_) {
        button_->hide();
        return;
    }
    Place();
    const bool small = window_->width() < layout::kWindowWidth || window_->height() < layout::kWindowHeight;
    button_->setVisible(small || MouseNear());
    button_->raise();
}

bool BannerCloser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == map_) {
        switch (event->type()) {
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
            mouseAt_ = map_->mapTo(window_, static_cast<QHoverEvent*>(event)->position().toPoint());
            break;
        case QEvent::HoverLeave:
            mouseAt_.reset();
            break;
        default:
            return false;
        }
    } else if (watched == button_) {
        if (event->type() == QEvent::Enter)
            overButton_ = true;
        else if (event->type() == QEvent::Leave)
            overButton_ = false;
        else
            return false;
    }
    if (shown_)
        Update(true);
    return false;
}
