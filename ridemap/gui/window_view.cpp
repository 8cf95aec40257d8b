// The main window's part that follows the view of the map: the zoom and
// pan keys, the wheel and the drag, the window's size and place, and the
// picture drawn anew where the view changes between the default one and
// any other.
#include "ridemap/gui/Unit1.h"

#include "ridemap/core/ride_panels.h"
#include "ridemap/core/window_layout.h"
#include "ridemap/gui/banner_closer.h"
#include "ridemap/gui/window_placement.h"

#include "common/datevalue.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWheelEvent>

using namespace layout;

namespace {

// The map moves by this part of the window for an arrow key.
constexpr int kArrowPanDivisor = 8;
// One notch of a common wheel.
constexpr int kWheelNotch = 120;
constexpr char kWindowPlaceKey[] = "main";

}  // namespace

void TForm1::MakeMapKeys()
{
    const auto key = [this](const QKeySequence& sequence, auto action) {
        connect(new QShortcut(sequence, this), &QShortcut::activated, this, action);
    };
    const auto zoomIn = [this] { ZoomBy(1, QPointF(width() / 2.0, height() / 2.0)); };
    const auto zoomOut = [this] { ZoomBy(-1, QPointF(width() / 2.0, height() / 2.0)); };
    key(QKeySequence(Qt::Key_Plus), zoomIn);
    key(QKeySequence(Qt::Key_Equal), zoomIn);
    key(QKeySequence(Qt::KeypadModifier | Qt::Key_Plus), zoomIn);
    key(QKeySequence(Qt::Key_Minus), zoomOut);
    key(QKeySequence(Qt::KeypadModifier | Qt::Key_Minus), zoomOut);
    // An arrow moves the view that way: the map the other.
    key(QKeySequence(Qt::Key_Left), [this] { PanBy(QPointF(width() / kArrowPanDivisor, 0)); });
    key(QKeySequence(Qt::Key_Right), [this] { PanBy(QPointF(-width() / kArrowPanDivisor, 0)); });
    key(QKeySequence(Qt::Key_Up), [this] { PanBy(QPointF(0, height() / kArrowPanDivisor)); });
    key(QKeySequence(Qt::Key_Down), [this] { PanBy(QPointF(0, -height() / kArrowPanDivisor)); });
    key(QKeySequence(Qt::Key_Home), [this] { ShowWholeMap(); });
}

// Over a scrolled list the wheel scrolls it; anywhere else it zooms about
// the pointer, a step for each notch (finer wheels add up to one).
void TForm1::Wheel(QWheelEvent* event)
{
    if (list_->Wheel(event))
        return;
    event->accept();
    wheelAngle_ += event->angleDelta().y();
    const int steps = wheelAngle_ / kWheelNotch;
    wheelAngle_ -= steps * kWheelNotch;
    if (steps != 0)
        ZoomBy(steps, event->position());
}

bool TForm1::ZoomBy(int steps, QPointF anchor)
{
    if (!scene_.Viewport().ZoomAbout(steps, WindowPoint{anchor.x(), anchor.y()}))
        return false;
    ViewChanged();
    return true;
}

bool TForm1::PanBy(QPointF by)
{
    if (!scene_.Viewport().PanBy(by.x(), by.y()))
        return false;
    ViewChanged();
    return true;
}

void TForm1::ShowMapAt(int step, MapPoint centre)
{
    scene_.Viewport().ShowAt(step, centre);
    ViewChanged();
}

void TForm1::ShowWholeMap()
{
    scene_.Viewport().ResetToDefault();
    ViewChanged();
}

// Where the scene takes over the map from the surface, or gives it back,
// the picture is drawn anew, as the map itself or as the panels over the
// scene's map; so it is when the panels' picture no longer has the window's
// size, or when asked.
void TForm1::ViewChanged(bool redraw)
{
    const bool scene = scene_.DrawsMap();
    // The list's rows end above the hint line and, where the window shows
    // the map's own picture (taller than it at zoom 1), on that picture, as
    // in the default window. A shown list is laid out anew for new room.
    const size_t rowsThatFit = list_->RowsThatFit();
    const int hintTop = kHintTop - (kWindowHeight - Image1->height());
    list_->SetHintTop(scene ? hintTop : std::min(hintTop, kHintTop));
    redraw = redraw || (view_ == View::List && list_->RowsThatFit() != rowsThatFit);
    if (redraw || scene != pictures_.Closer() || (scene && surface_.Image().size() != Image1->size()))
        Replay();
    scene_.SetStandby(!scene);
    ShowHint();
    if (bannerCloser_ != nullptr)
        bannerCloser_->Update(view_ == View::StartUp && titleShown_);
    Image1->update();
}

// Draws what the window shows again, for the view it now has.
void TForm1::Replay()
{
    if (terminated_)
        return;
    RunHandler([this] {
        pictures_.EnsureMap();
        pictures_.SetCloser(scene_.DrawsMap() ? &scene_ : nullptr, Image1->width(), Image1->height());
        switch (view_) {
        case View::StartUp:
            surface_ = pictures_.Picture(false);
            if (titleShown_)
                DrawFreshness(surface_, catalogue_.date, NowDateValue(), !bannerCloser_->Closed());
            break;
        case View::AllRoutes:
            surface_ = pictures_.Picture(false);
            break;
        case View::List: {
            const size_t first = list_->FirstShownRow();
            list_->EndScrolled();
            surface_ = pictures_.Picture(true);
            list_->Draw();
            list_->ScrollTo(first);
            break;
        }
        case View::Selected:
            DrawSelection();
            if (profileOverlay_.Shown())
                ShowProfile();
            break;
        }
    });
}

void TForm1::LayOut(int width, int height)
{
    if (list_ == nullptr)
        return;
    Image1->setGeometry(0, 0, width, height);
    // The bottom strip keeps to the bottom edge, its buttons to the right.
    const int below = kWindowHeight - height;
    const int beside = kWindowWidth - width;
    Label1->move(kHintLeft, kHintTop - below);
    Button4->move(kUpdateButtonLeft - beside, kButtonTop - below);
    Button5->move(kFilterButtonLeft - beside, kButtonTop - below);
    scene_.Viewport().Resize(width, height);
    ViewChanged();
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOut(width(), height());
}

void TForm1::ResizeClient(int width, int height)
{
    resize(width, height);
    LayOut(width, height);
}

bool TForm1::WaitForMap(int timeoutMs)
{
    if (!scene_.DrawsMap())
        return true;
    scene_.EnsureLines();
    scene_.WaitForLines();
    ShowHint();
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Painted into a picture of its own: a window that the platform does
        // not show (no display, or covered) may skip a repaint.
        Image1->grab();
        if (scene_.Settled())
            return true;
        if (timer.elapsed() > timeoutMs)
            return false;
        // Asleep until the tiles or the lines report, or the timer wakes it
        // to look at the clock.
        QTimer::singleShot(50, this, [] {});
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void TForm1::PlaceOnScreen()
{
    const QScreen* screen = this->screen();
    if (screen == nullptr)
        return;
    // The frame is not known before the window is shown: a common one.
    const QMargins frame(1, 30, 1, 1);
    QList<QRect> screens;
    for (const QScreen* each : QGuiApplication::screens())
        screens.append(each->availableGeometry());
    const QRect client = MainWindowPlace(screen->availableGeometry(), frame, RememberedWindowPlace(kWindowPlaceKey),
                                         std::span<const QRect>(screens.cbegin(), screens.cend()));
    if (client.size() != QSize(kWindowWidth, kWindowHeight) || client.topLeft() != kMainWindowFramePlace + QPoint(frame.left(), frame.top()))
        setGeometry(client);
    ResizeClient(client.width(), client.height());
    // A window smaller than the default one starts with the whole map.
    if (client.width() < kWindowWidth || client.height() < kWindowHeight)
        ShowWholeMap();
    // Shown maximised, over the place it had before, which un-maximising gives back.
    if (RememberedWindowMaximised(kWindowPlaceKey))
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Maximised or full screen, the place to keep is the one it had before.
    const bool maximised = isMaximized();
    RememberWindowPlace(kWindowPlaceKey, maximised || isFullScreen() ? normalGeometry() : geometry());
    RememberWindowMaximised(kWindowPlaceKey, maximised);
    QWidget::closeEvent(event);
}
