#include "ridemap/gui/Unit1.h"

#include "ridemap/core/button_file.h"
#include "ridemap/core/colour_table.h"
#include "ridemap/core/profile.h"
#include "ridemap/core/ride_panels.h"
#include "ridemap/core/window_layout.h"
#include "ridemap/gui/banner_closer.h"
#include "ridemap/gui/external_actions.h"
#include "ridemap/gui/filter_settings.h"
#include "ridemap/gui/filter_window.h"
#include "ridemap/gui/picture_file.h"
#include "ridemap/gui/qt_text.h"

#include "common/catalogue_format.h"
#include "common/datevalue.h"
#include "common/routedb.h"
#include "guicommon/caption_fit.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QShortcut>
#include <QTimer>
#include <QWheelEvent>

using namespace layout;

namespace {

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
constexpr char kHintNoFineLines[] =
    "Подсказка: файл ridemap.gpkg не найден, поэтому в увеличении маршруты показаны по точкам ridemap.dat. "
    "Запустите trackbase, чтобы получить точные линии";


}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowMinMaxButtonsHint);
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    setMinimumSize(kMinimumWindowWidth, kMinimumWindowHeight);
    resize(kWindowWidth, kWindowHeight);
    move(33, 111);
    setFont(DrawingSurface::MakeFont("MS Sans Serif", 8, FontStyle::None));

    Image1 = new MapView(surface_, scene_, this);
    Image1->setGeometry(0, 0, kWindowWidth, kWindowHeight);
    Image1->SetOverlay(&profileOverlay_);
    connect(Image1, &MapView::clicked, this, [this](QPoint position) {
        if (OpenAttributionAt(position))
            return;
        if (RulerActive()) {
            RulerClick(position);
            return;
        }
        if (Image1->ClickModifiers() & Qt::ShiftModifier) {
            SetViaPoint(position);
            return;
        }
        clickPosition_ = position;
        Image1Click();
    });

    Label1 = new QLabel(QString::fromUtf8("Подсказка:"), this);
    Label1->setAutoFillBackground(true);
    Label1->move(kHintLeft, kHintTop);
    Label1->adjustSize();

    // An unreadable club.ini leaves the built-in site address.
    settings_ = ClubSettings{kDefaultSiteAddress, kDefaultFooterMarker};
    try {
        settings_ = LoadClubSettings(".");
    } catch (const std::exception& error) {
        ShowErrorMessage(this, QString::fromUtf8(error.what()));
    }
    MakeButtons();

    list_ = new RouteList(surface_, routes_, catalogue_, this);
    ListScrollBar = list_->ScrollBar();
    list_->SetRouteDrawer([this](uint16_t code, Colour colour) { pictures_.DrawRoute(code, colour); });
    pictures_.SetStandby(&scene_);
    connect(list_, &RouteList::Redrawn, Image1, qOverload<>(&QWidget::update));
    connect(Image1, &MapView::wheeled, this, &TForm1::Wheel);
    connect(Image1, &MapView::dragged, this, [this](QPointF by) { PanBy(by); });
    // Redrawn for the new screen after the paint that found it.
    connect(
        Image1, &MapView::pixelRatioChanged, this,
        [this](double ratio) {
            scene_.SetPixelRatio(ratio);
            ViewChanged();
        },
        Qt::QueuedConnection);
    connect(&scene_, &MapScene::changed, Image1, qOverload<>(&QWidget::update));
    connect(&scene_, &MapScene::linesChanged, this, &TForm1::ShowHint);
    MakeMapKeys();
    MakeTextTips();
    bannerCloser_ = new BannerCloser(this, Image1);
    connect(bannerCloser_, &BannerCloser::closed, this, [this] { Replay(); });
    MakeFindAndMeasure();
    MakeStreetMaps();
    MakeViaControls();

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
    // The closer views' lines and the region's vectors are read in the
    // background from then on.
    QTimer::singleShot(0, this, [this] {
        if (terminated_)
            return;
        scene_.EnsureLines();
        routes_.BuildSpatialIndex();
    });
}

// Qt deletes the child widgets only after the members, which they point
// into (the map view into the surface, the scene and the profile's
// read-out, the list into the routes, the filter window into the route
// view), and a child's last events (a focus or a leave event as it goes)
// would reach members already gone. So the workers stop first, then the
// children go while every member is whole.
TForm1::~TForm1()
{
    scene_.StopWorkers();
    while (!children().isEmpty())
        delete children().constFirst();
}

void TForm1::MakeButtons()
{
    Button1 = new QPushButton(
        QString::fromUtf8("Показать информацио о маршруте на сайте ") + Utf8(SiteHost(settings_.siteAddress)),
        this);
    Button1->setGeometry(kRideButtonLeft, kPageButtonTop, kPageButtonWidth, kButtonHeight);
    // The site's host is in the caption: a long one widens the button.
    FitButtonToCaption(*Button1, kPageButtonWidth);
    Button2 = new QPushButton(QString::fromUtf8("Высотный график"), this);
    Button2->setGeometry(kRideButtonLeft, kProfileButtonTop, kProfileButtonWidth, kButtonHeight);
    Button3 = new QPushButton(QStringLiteral("Button3"), this);
    Button3->setGeometry(kCustomButtonLeft, kProfileButtonTop, kProfileButtonWidth, kButtonHeight);
    Button4 = new QPushButton(QString::fromUtf8("Обновить треки"), this);
    Button4->setGeometry(kUpdateButtonLeft, kButtonTop, kUpdateButtonWidth, kButtonHeight);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    Button5 = new QPushButton(QString::fromUtf8("Фильтр…"), this);
    Button5->setGeometry(kFilterButtonLeft, kButtonTop, kFilterButtonWidth, kButtonHeight);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this, &TForm1::SavePictureAs);
    connect(new QShortcut(QKeySequence::Copy, this), &QShortcut::activated, this, &TForm1::CopyPicture);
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
    if (bannerCloser_ != nullptr)
        bannerCloser_->Update(view_ == View::StartUp && titleShown_);
    Image1->update();
}

void TForm1::SetHint(const char* utf8)
{
    hint_ = utf8;
    ShowHint();
}

// Beyond zoom 1 without the full-precision lines the hint says so.
void TForm1::ShowHint()
{
    const bool magnified = scene_.DrawsMap() && scene_.Viewport().Zoom() > 1 && scene_.FineLinesMissing();
    const char* text = magnified ? kHintNoFineLines : hint_ ? hint_ : "";
    // A street map's trouble, or the maps/ files left out, over the usual hint.
    const QString streetNote = streetMaps_ ? (!mapsNote_.isEmpty() ? mapsNote_ : streetMaps_->Note()) : QString();
    UpdateMapButton();
    // A long hint is cut short before the filter button (or the search or
    // map button, where they show).
    FitHint(magnified || streetNote.isEmpty() ? QString::fromUtf8(text) : streetNote);
}

void TForm1::ShowRideButtons(bool visible)
{
    Button1->setVisible(visible);
    Button2->setVisible(visible);
    Button3->setVisible(visible);
}

void TForm1::FormCreate()
{
    RunHandler([this] {
        ShowRideButtons(false);
        list_->ResetColours();
        pictures_.EnsureMap();
        SetHint(kHintSearch);
        routes_.Load(kRouteDatabaseName);
        shownRoutes_.RoutesReread();
        surface_ = pictures_.Picture(false);
        ReadCatalogue(kCatalogueName, catalogue_);
        listMode_ = false;
        list_->Clear();
        ShowRideButtons(false);
        const TextBox banner = DrawFreshness(surface_, catalogue_.date, NowDateValue());
        titleShown_ = true;
        if (bannerCloser_ != nullptr)
            bannerCloser_->SetBanner(QRect(QPoint(banner.left, banner.top), QPoint(banner.right - 1, banner.bottom - 1)));
    });
}

void TForm1::EnsureRoutes()
{
    if (!routes_.Changed(kRouteDatabaseName))
        return;
    routes_.Load(kRouteDatabaseName);
    scene_.RoutesChanged();
    pictures_.DropAll();
    shownRoutes_.RoutesReread();
}

void TForm1::SelectRow(size_t row)
{
    list_->EndScrolled();
    selectedCode_ = list_->Hits()[row];
    selectedColour_ = list_->ColourOf(row);
    const uint16_t code = selectedCode_;
    DrawSelection();
    ridePageAddress_ = ::RidePageAddress(settings_.siteAddress, code);

    customCommand_.clear();
    ButtonFile button = ReadButtonFile(kButtonFileName, code);
    if (button.caption) {
        Button3->setText(FromCp1251(*button.caption));
        FitButtonToCaption(*Button3, kProfileButtonWidth);
    }
    customCommand_ = button.command;

    ShowRideButtons(true);
    SetHint(kHintSelected);
    listMode_ = false;
    view_ = View::Selected;
}

void TForm1::DrawSelection()
{
    surface_ = pictures_.Picture(true);
    pictures_.DrawRoute(selectedCode_, selectedColour_);
    DrawRideInfo(surface_, routes_.Table(), catalogue_, selectedCode_, selectedColour_);
}

// At the window pixel: at zoom 1 from the map's corner the map pixel there,
// in any other view the routes within the hit radius at the view's scale.
void TForm1::Search(QPoint position)
{
    list_->EndScrolled();
    std::vector<uint16_t> hits;
    const RouteTable& table = routes_.Table();
    // Where a window pixel is a map pixel, the default view's test, also on
    // a screen that draws it finer.
    const std::vector<size_t> entries = scene_.Viewport().IsIdentity()
                                            ? routes_.HitTest(position.x(), position.y(), shownRoutes_.Shown())
                                            : scene_.HitTest(position, shownRoutes_.Shown());
    for (size_t entry : entries)
        hits.push_back(table[entry].code);
    list_->SetHits(std::move(hits));
    if (list_->Hits().empty()) {
        listMode_ = false;
        surface_ = pictures_.Picture(false);
        SetHint(kHintSearch);
        view_ = View::AllRoutes;
        return;
    }
    listMode_ = true;
    view_ = View::List;
    if (list_->Hits().size() > 1) {
        surface_ = pictures_.Picture(true);
        list_->Draw();
        SetHint(kHintList);
    }
}

// A click on a row selects its ride; anywhere else it searches the map.
void TForm1::RunClick(QPoint position)
{
    do {
        const std::optional<size_t> row = listMode_ ? list_->RowAt(position) : std::nullopt;
        if (row)
            SelectRow(*row);
        else
            Search(position);
        // A single route is selected at once, through its would-be row 0.
        if (list_->Hits().size() == 1)
            position = QPoint(kFirstRowX, kFirstRowY);
    } while (list_->Hits().size() == 1 && listMode_);
}

void TForm1::Image1Click()
{
    // The header of a scrolled list names no ride: a click there keeps the list.
    const QPoint position = clickPosition_;
    if (listMode_ && list_->OnHeader(position))
        return;
    // A click on a row of the rides from A to B selects it; anywhere else it ends them.
    if (ViaShown() && !(listMode_ && list_->RowAt(position)))
        EndVia();
    RunHandler([this, position] {
        HideProfile();
        ShowRideButtons(false);
        list_->HideScrollBar();
        pictures_.EnsureMap();
        surface_ = pictures_.PlainMap();
        EnsureRoutes();
        RunClick(position);
    });
}

// After a filter change: the start-up view keeps its title; any other view
// becomes the view of all (shown) routes, as after a click on an empty place.
void TForm1::Redraw()
{
    pictures_.EnsureMap();
    EnsureRoutes();
    if (view_ == View::StartUp) {
        surface_ = pictures_.Picture(false);
        if (titleShown_)
            DrawFreshness(surface_, catalogue_.date, NowDateValue(), !bannerCloser_->Closed());
        return;
    }
    ShowRideButtons(false);
    list_->HideScrollBar();
    list_->EndScrolled();
    listMode_ = false;
    list_->Clear();
    surface_ = pictures_.Picture(false);
    SetHint(kHintSearch);
    view_ = View::AllRoutes;
}

void TForm1::Button1Click()
{
    RunHandler([this] {
        const QString address = Utf8(ridePageAddress_);
        if (!OpenInBrowser(address))
            ShowErrorMessage(this, BrowserFailure(address));
    });
}

void TForm1::Button2Click()
{
    RunHandler([this] {
        HideProfile();
        ShowProfile();
    });
}

void TForm1::ShowProfile()
{
    const uint16_t length = RouteLength(routes_.Table(), selectedCode_);
    std::vector<ProfilePoint> plotted;
    const ProfileScale scale = DrawProfileAxes(surface_, selectedCode_, length, &plotted);
    MarkViaSection(plotted, scale.spanKm);
    profileOverlay_.Show(std::move(plotted), scale.spanKm, selectedCode_, selectedColour_);
    Image1->setMouseTracking(true);
}

void TForm1::HideProfile()
{
    profileOverlay_.Hide();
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
        if (!StartProgram(program, parts, QDir::currentPath()))
            ShowErrorMessage(this, ProgramFailure(program));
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
    if (viaA_ && viaB_)
        ShowVia();
}

void TForm1::FilterChanged()
{
    HideProfile();
    pictures_.DropFiltered();
    setWindowTitle(Caption());
    RunHandler([this] { Redraw(); });
    if (viaA_ && viaB_)
        ShowVia();
}

FilterWindow* TForm1::FilterWindow1()
{
    if (filterWindow_ == nullptr) {
        filterWindow_ = new FilterWindow(shownRoutes_, this);
        connect(filterWindow_, &FilterWindow::exportRequested, this, [this] { ExportRidesAs(true); });
    }
    return filterWindow_;
}

void TForm1::Button5Click()
{
    FilterWindow* window = FilterWindow1();
    window->show();
    window->raise();
    window->activateWindow();
}
