#pragma once
// The close button of the banner that warns of outdated data: for this
// start the banner can go without a click on the map. The default window's
// first picture stays as it always was: the button shows there only while
// the mouse is over the banner; in a window smaller than the default one,
// where the banner covers much of the map, it shows whenever the banner does.
#include <QObject>
#include <QPoint>
#include <QRect>

#include <optional>

class QToolButton;
class QWidget;

class BannerCloser : public QObject {
    Q_OBJECT
public:
    // The button lies on `window`; the mouse is followed over `map`.
    BannerCloser(QWidget* window, QWidget* map);

    // Where the banner is drawn, in window pixels; empty: none.
    void SetBanner(QRect box);
    // Whether the user closed it.
    bool Closed() const { return closed_; }
    // Shows the button or not, for whether the banner is on the picture now.
    void Update(bool bannerShown);
    QToolButton* Button() const { return button_; }

signals:
    // The button was pressed: the picture is to be drawn without the banner.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place();
    bool MouseNear() const;

    QWidget* window_;
    QWidget* map_;
    QToolButton* button_;
    QRect banner_;
    bool closed_ = false;
    bool shown_ = false;
    std::optional<QPoint> mouseAt_;  // over the map, in window pixels
    bool overButton_ = false;
};
