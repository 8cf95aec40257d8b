#include "ridemap/gui/Unit1.h"

#include "ridemap/core/button_file.h"
#include "ridemap/core/colour_table.h"
#include "ridemap/gui/density_picture.h"
#include "ridemap/gui/external_actions.h"
#include "ridemap/gui/filter_settings.h"
#include "ridemap/gui/filter_window.h"
#include "ridemap/gui/picture_file.h"
#include "ridemap/gui/qt_text.h"
#include "ridemap/core/profile.h"
#include "ridemap/core/ride_panels.h"

#include "common/catalogue_format.h"
#include "common/codepage.h"
#include "common/datevalue.h"
#include "common/routedb.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr char kMapFile[] = "klgreg.bmp";
constexpr size_t kColourTableSize = 1000;

constexpr char kWindowTitle[] =
    "Интерактивная карта велопробегов клуба \"MRV\" (автор: велоклуб MRV) v1.6";
constexpr char kHintSearch[] =
    "Подсказка: Кликните мышкой по интересующей Вас точке на карте, через которую проходит "
    "хотя-бы один трек";
constexpr char kHintList[] =
    "Подсказка: Выберите необходимый трек из списка в левом верхнем углу, либо кликните мышкой "
    "по другой интересующей Вас точке на карте. Для показа всех треков кликните по пустому месту";
constexpr char kHintSelected[] =
    "Подсказка: Нажмите кнопку для просмотра информации о маршруте на сайте Клуба, либо кликните "
    "мышкой по другой интересующей Вас точке на карте. Для показа всех треков кликните по пустому "
    "месту";

// The filter button stands left of "Обновить треки"; the hint stops short of it.
constexpr int kFilterButtonWidth = 75;
constexpr int kFilterButtonLeft = 1096 - 4 - kFilterButtonWidth;
constexpr int kHintGap = 4;

// The list rows that a click can select.
constexpr int kRowLeft = 25;
constexpr int kRowRight = 440;
constexpr int kListTop = 20;
constexpr int kRowHeight = 20;
// A list is shown whole while its rows end above the hint line (y 792);
// a longer one shows a header row, the rows that fit under it and a scroll
// bar right of the rows.
constexpr int kHintTop = 792;
constexpr size_t kRowsThatFit = (kHintTop - kListTop) / kRowHeight;
constexpr size_t kScrolledRows = kRowsThatFit - 1;
constexpr int kScrolledRowsTop = kListTop + kRowHeight;
constexpr int kPanelLeft = 22;
constexpr int kPanelRight = 445;
constexpr int kListBottom = kScrolledRowsTop + kRowHeight * static_cast<int>(kScrolledRows);

}  // namespace

TImage::TImage(const DrawingSurface& surface, QWidget* parent) : QWidget(parent), surface_(surface)
{
}

void TImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!surface_.Image().isNull())
        painter.drawImage(0, 0, surface_.Image());
    if (overlay_)
        overlay_->Paint(painter);
}

void TImage::mouseMoveEvent(QMouseEvent* event)
{
    if (overlay_ && overlay_->MouseAt(event->position().toPoint()))
        update();
}

void TImage::leaveEvent(QEvent*)
{
    if (overlay_ && overlay_->MouseLeft())
        update();
}

void TImage::wheelEvent(QWheelEvent* event)
{
    event->ignore();
    emit wheeled(event);
}

void TImage::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
}

void TImage::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressed_ || event->button() != Qt::LeftButton)
        return;
    pressed_ = false;
    if (rect().contains(event->position().toPoint()))
        emit clicked(event->position().toPoint());
}

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                   | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    setFixedSize(1200, 809);
    move(33, 111);
    setFont(DrawingSurface::MakeFont("MS Sans Serif", 8, FontStyle::None));

    Image1 = new TImage(surface_, this);
    Image1->setGeometry(0, 0, 1200, 809);
    Image1->SetOverlay(&profileOverlay_);
    connect(Image1, &TImage::clicked, this, [this](QPoint position) {
        clickPosition_ = position;
        Image1Click();
    });

    Label1 = new QLabel(QString::fromUtf8("Подсказка:"), this);
    Label1->setAutoFillBackground(true);
    Label1->move(16, 792);
    Label1->adjustSize();

    // An unreadable club.ini leaves the built-in site address.
    settings_ = ClubSettings{kDefaultSiteAddress, kDefaultFooterMarker};
    try {
        settings_ = LoadClubSettings(".");
    } catch (const std::exception& error) {
        ShowErrorMessage(this, QString::fromUtf8(error.what()));
    }
    Button1 = new QPushButton(
        QString::fromUtf8("Показать информацио о маршруте на сайте ") + Utf8(SiteHost(settings_.siteAddress)),
        this);
    Button1->setGeometry(48, 144, 353, 25);
    Button2 = new QPushButton(QString::fromUtf8("Высотный график"), this);
    Button2->setGeometry(48, 176, 177, 25);
    Button3 = new QPushButton(QStringLiteral("Button3"), this);
    Button3->setGeometry(224, 176, 177, 25);
    Button4 = new QPushButton(QString::fromUtf8("Обновить треки"), this);
    Button4->setGeometry(1096, 784, 99, 25);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    Button5 = new QPushButton(QString::fromUtf8("Фильтр…"), this);
    Button5->setGeometry(kFilterButtonLeft, 784, kFilterButtonWidth, 25);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this, &TForm1::SavePictureAs);
    connect(new QShortcut(QKeySequence::Copy, this), &QShortcut::activated, this, &TForm1::CopyPicture);

    ListScrollBar = new QScrollBar(Qt::Vertical, this);
    ListScrollBar->setGeometry(kPanelRight, kScrolledRowsTop, 16, kListBottom - kScrolledRowsTop);
    ListScrollBar->setSingleStep(1);
    ListScrollBar->setPageStep(static_cast<int>(kScrolledRows));
    ListScrollBar->hide();
    connect(ListScrollBar, &QScrollBar::valueChanged, this, [this] {
        if (scrolledList_)
            DrawScrolledList();
    });
    connect(Image1, &TImage::wheeled, this, &TForm1::ScrollListByWheel);

    connect(&shownRoutes_, &RouteView::FilterChanged, this, &TForm1::FilterChanged);
    connect(&shownRoutes_, &RouteView::DensityChanged, this, &TForm1::DensityChanged);
    connect(&shownRoutes_, &RouteView::ShownChanged, this, [this] { setWindowTitle(Caption()); });

    FormCreate();

    if (!terminated_) {
        const RideFilter remembered = RememberedFilter();
        if (remembered.IsSet())
            shownRoutes_.SetFilter(remembered);
    }
    // The hit test's index is built once the window is up, before the user
    // can click (a click builds it itself if it comes first).
    QTimer::singleShot(0, this, [this] { routes_.BuildSpatialIndex(); });
}

// An error ends the handler where it happened and is shown; the window keeps
// what was drawn until then. A damaged route database ends the program.
void TForm1::RunHandler(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const DamagedDatabase& damaged) {
        ShowMessage(this, QString::fromUtf8(damaged.what()));
        terminated_ = true;
        close();
        QCoreApplication::exit(1);
    } catch (const std::exception& error) {
        ShowErrorMessage(this, QString::fromUtf8(error.what()));
    }
    Image1->update();
}

void TForm1::SetHint(const char* utf8)
{
    Label1->setText(QString::fromUtf8(utf8));
    Label1->adjustSize();
    // A long hint is cut short before the filter button.
    const int room = kFilterButtonLeft - kHintGap - Label1->x();
    if (Label1->width() > room)
        Label1->resize(room, Label1->height());
}

void TForm1::ShowRideButtons(bool visible)
{
    Button1->setVisible(visible);
    Button2->setVisible(visible);
    Button3->setVisible(visible);
}

Colour TForm1::ListColour(size_t row)
{
    return RowColour(colours_, row);
}

void TForm1::FormCreate()
{
    RunHandler([this] {
        ShowRideButtons(false);
        colours_ = BuildColourTable(kColourTableSize);
        EnsureMap();
        SetHint(kHintSearch);
        routes_.Load(kRouteDatabaseName);
        shownRoutes_.RoutesReread();
        surface_ = Picture(false);
        ReadCatalogue(kCatalogueName, catalogue_);
        listMode_ = false;
        hits_.clear();
        ShowRideButtons(false);
        DrawFreshness(surface_, catalogue_.date, NowDateValue());
        titleShown_ = true;
    });
}

// The bitmap is read again only when its file changed; reading it fails as
// it would on every click when it is gone or damaged.
void TForm1::EnsureMap()
{
    const std::optional<FileStamp> stamp = StampOfFile(kMapFile);
    if (stamp && stamp == mapStamp_)
        return;
    mapStamp_.reset();
    unfiltered_ = {};
    filtered_ = {};
    surface_.LoadMap(kMapFile);
    plainMap_ = surface_;
    mapStamp_ = stamp;
}

void TForm1::EnsureRoutes()
{
    if (!routes_.Changed(kRouteDatabaseName))
        return;
    routes_.Load(kRouteDatabaseName);
    unfiltered_ = {};
    filtered_ = {};
    shownRoutes_.RoutesReread();
}

const DrawingSurface& TForm1::Picture(bool light)
{
    Pictures& pictures = shownRoutes_.Active() ? filtered_ : unfiltered_;
    const std::vector<uint8_t>& shown = shownRoutes_.Shown();
    if (shownRoutes_.Density()) {
        if (!pictures.density) {
            auto counts = std::make_shared<RouteDensity>();
            // A filter that lets no route through counts none (an empty mask means all).
            if (shownRoutes_.AnyShown())
                counts->Count(routes_, shown, plainMap_.Image().width(), plainMap_.Image().height());
            surface_ = plainMap_;
            surface_.ReplaceImage(DensityPicture(plainMap_.Image(), *counts));
            pictures.density = surface_;
            pictures.counts = std::move(counts);
        }
        return *pictures.density;
    }
    std::optional<DrawingSurface>& picture = light ? pictures.light : pictures.all;
    if (!picture) {
        surface_ = plainMap_;
        // A filter that lets no route through draws none (an empty mask means all).
        if (shownRoutes_.AnyShown())
            routes_.DrawAll(surface_, light ? kLightRoutesColour : kAllRoutesColour,
                            light ? kLightRoutesPenWidth : kAllRoutesPenWidth, shown);
        picture = surface_;
    }
    return *picture;
}

void TForm1::SelectRow(size_t row)
{
    scrolledList_ = false;
    surface_ = Picture(true);
    const uint16_t code = hits_[row];
    const Colour colour = ListColour(row);
    routes_.DrawRoute(code, colour, surface_);
    DrawRideInfo(surface_, routes_.Table(), catalogue_, code, colour);
    selectedCode_ = code;
    selectedColour_ = colour;
    ridePageAddress_ = ::RidePageAddress(settings_.siteAddress, code);

    customCommand_.clear();
    ButtonFile button = ReadButtonFile(kButtonFileName, code);
    if (button.caption)
        Button3->setText(FromCp1251(*button.caption));
    customCommand_ = button.command;

    ShowRideButtons(true);
    SetHint(kHintSelected);
    listMode_ = false;
    view_ = View::Selected;
}

void TForm1::Search(int x, int y)
{
    scrolledList_ = false;
    hits_.clear();
    const RouteTable& table = routes_.Table();
    for (size_t entry : routes_.HitTest(x, y, shownRoutes_.Shown()))
        hits_.push_back(table[entry].code);
    if (hits_.empty()) {
        listMode_ = false;
        surface_ = Picture(false);
        SetHint(kHintSearch);
        view_ = View::AllRoutes;
        return;
    }
    if (hits_.size() > 1)
        surface_ = Picture(true);
    listMode_ = true;
    view_ = View::List;
    if (hits_.size() > 1) {
        if (hits_.size() <= kRowsThatFit) {
            for (size_t i = 0; i < hits_.size(); ++i)
                DrawListEntry(surface_, table, catalogue_, hits_[i], i, ListColour(i));
            // The highlighted routes cross over the rows.
            for (size_t i = 0; i < hits_.size(); ++i)
                routes_.DrawRoute(hits_[i], ListColour(i), surface_);
        } else {
            // Too many to show whole: the rows go over the routes, so that
            // every shown row can be read and clicked.
            for (size_t i = 0; i < hits_.size(); ++i)
                routes_.DrawRoute(hits_[i], ListColour(i), surface_);
            ShowScrolledList();
        }
        SetHint(kHintList);
    }
}

void TForm1::ShowScrolledList()
{
    listBase_ = surface_;
    scrolledList_ = true;
    {
        const QSignalBlocker blocker(ListScrollBar);
        ListScrollBar->setRange(0, static_cast<int>(hits_.size() - kScrolledRows));
        ListScrollBar->setValue(0);
    }
    ListScrollBar->show();
    DrawScrolledList();
}

size_t TForm1::FirstShownRow() const
{
    return scrolledList_ ? static_cast<size_t>(ListScrollBar->value()) : 0;
}

void TForm1::DrawScrolledList()
{
    surface_ = listBase_;
    // The rows' outline as in a whole list, drawn after the thin routes.
    surface_.SetPen({.width = kLightRoutesPenWidth});
    DrawListHeader(surface_, hits_.size());
    const size_t first = FirstShownRow();
    for (size_t k = 0; k < kScrolledRows && first + k < hits_.size(); ++k)
        DrawListEntryAt(surface_, routes_.Table(), catalogue_, hits_[first + k], first + k,
                        ListColour(first + k), kScrolledRowsTop + kRowHeight * static_cast<int>(k));
    Image1->update();
}

void TForm1::ScrollListByWheel(QWheelEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (!scrolledList_ || !ListScrollBar->isVisible() || at.x() < kPanelLeft
        || at.x() >= ListScrollBar->geometry().right() + 1 || at.y() < kListTop || at.y() >= kListBottom)
        return;
    QCoreApplication::sendEvent(ListScrollBar, event);
}

// The row of the hit list under a click on the list, if any.
std::optional<size_t> TForm1::RowAt(int x, int y) const
{
    if (x < kRowLeft || x > kRowRight)
        return std::nullopt;
    if (!scrolledList_) {
        if (y >= kListTop && y < kListTop + kRowHeight * static_cast<int>(hits_.size()))
            return static_cast<size_t>((y - kListTop) / kRowHeight);
        return std::nullopt;
    }
    if (y < kScrolledRowsTop || y >= kListBottom)
        return std::nullopt;
    const size_t row = FirstShownRow() + static_cast<size_t>((y - kScrolledRowsTop) / kRowHeight);
    return row < hits_.size() ? std::optional<size_t>(row) : std::nullopt;
}

void TForm1::RunClick(int x, int y)
{
    do {
        const std::optional<size_t> row = listMode_ ? RowAt(x, y) : std::nullopt;
        if (row)
            SelectRow(*row);
        else
            Search(x, y);
        // A single route is selected at once, through its would-be row 0.
        if (hits_.size() == 1) {
            x = 30;
            y = 25;
        }
    } while (hits_.size() == 1 && listMode_);
}

void TForm1::Image1Click()
{
    // The header of a scrolled list names no ride: a click there keeps the list.
    const int x = clickPosition_.x();
    const int y = clickPosition_.y();
    if (listMode_ && scrolledList_ && x >= kRowLeft && x <= kRowRight && y >= kListTop && y < kScrolledRowsTop)
        return;
    RunHandler([this, x, y] {
        HideProfile();
        ShowRideButtons(false);
        ListScrollBar->hide();
        EnsureMap();
        surface_ = plainMap_;
        EnsureRoutes();
        RunClick(x, y);
    });
}

// After a filter change: the start-up view keeps its title; any other view
// becomes the view of all (shown) routes, as after a click on an empty place.
void TForm1::Redraw()
{
    EnsureMap();
    EnsureRoutes();
    if (view_ == View::StartUp) {
        surface_ = Picture(false);
        if (titleShown_)
            DrawFreshness(surface_, catalogue_.date, NowDateValue());
        return;
    }
    ShowRideButtons(false);
    ListScrollBar->hide();
    scrolledList_ = false;
    listMode_ = false;
    hits_.clear();
    surface_ = Picture(false);
    SetHint(kHintSearch);
    view_ = View::AllRoutes;
}

void TForm1::Button1Click()
{
    RunHandler([this] { OpenInBrowser(Utf8(ridePageAddress_)); });
}

void TForm1::Button2Click()
{
    RunHandler([this] {
        HideProfile();
        const uint16_t length = RouteLength(routes_.Table(), selectedCode_);
        std::vector<ProfilePoint> plotted;
        DrawProfileAxes(surface_, selectedCode_, length, &plotted);
        profileOverlay_.Show(std::move(plotted), length, selectedCode_, selectedColour_);
        Image1->setMouseTracking(true);
    });
}

void TForm1::HideProfile()
{
    profileOverlay_.Hide();
    Image1->setMouseTracking(false);
}

QString TForm1::DefaultPictureFileName() const
{
    return DefaultPictureName(QDate::currentDate(), Button2->isHidden() ? 0 : selectedCode_);
}

void TForm1::SavePicture(const QString& file)
{
    WritePng(WindowPicture(*this), file);
}

void TForm1::SavePictureAs()
{
    // Taken before the dialog opens over the window.
    const QImage picture = WindowPicture(*this);
    const QString file = ChooseSaveFile(this, DefaultPictureFileName());
    if (file.isEmpty())
        return;
    RunHandler([&] { WritePng(picture, file); });
}

void TForm1::CopyPicture()
{
    QGuiApplication::clipboard()->setImage(WindowPicture(*this));
}

// The command is split like a command line and started as a program with
// its arguments, never through a shell.
void TForm1::Button3Click()
{
    RunHandler([this] {
        QStringList parts = QProcess::splitCommand(FromCp1251(customCommand_));
        if (parts.isEmpty())
            return;
        const QString program = parts.takeFirst();
        StartProgram(program, parts, QDir::currentPath());
    });
}

void TForm1::Button4Click()
{
    RunHandler([this] {
        StartProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/rideupdate"), {},
                     QDir::currentPath());
    });
    close();
}

QString TForm1::Caption() const
{
    QString caption = QString::fromUtf8(kWindowTitle);
    if (shownRoutes_.Active())
        caption += QString::fromUtf8(" — Показано маршрутов: %1 из %2")
                       .arg(shownRoutes_.ShownCount())
                       .arg(routes_.Table().size());
    return caption;
}

void TForm1::DensityChanged()
{
    HideProfile();
    RunHandler([this] { Redraw(); });
}

const RouteDensity& TForm1::Density() const
{
    static const RouteDensity kNone;
    const Pictures& pictures = shownRoutes_.Active() ? filtered_ : unfiltered_;
    return pictures.counts ? *pictures.counts : kNone;
}

void TForm1::FilterChanged()
{
    HideProfile();
    filtered_ = {};
    setWindowTitle(Caption());
    RunHandler([this] { Redraw(); });
}

FilterWindow* TForm1::FilterWindow1()
{
    if (filterWindow_ == nullptr)
        filterWindow_ = new FilterWindow(shownRoutes_, this);
    return filterWindow_;
}

void TForm1::Button5Click()
{
    FilterWindow* window = FilterWindow1();
    window->show();
    window->raise();
    window->activateWindow();
}
