#pragma once
// The viewer's main window, as wiring: the map view with the drawing
// surface, the hint, the five buttons, the route list with its scroll bar,
// the kept pictures and the route view (the filter) meet here. A click on
// the map, a button, a key or a change of the route view starts an action;
// an error in it is shown and ends that action only.
#include "ridemap/gui/drawing_surface.h"
#include "ridemap/gui/map_pictures.h"
#include "ridemap/gui/map_scene.h"
#include "ridemap/gui/map_view.h"
#include "ridemap/gui/profile_overlay.h"
#include "ridemap/gui/route_list.h"
#include "ridemap/gui/route_view.h"
#include "ridemap/core/place_search.h"
#include "ridemap/core/ride_export.h"
#include "ridemap/gui/street_map_choice.h"
#include "ridemap/core/route_density.h"
#include "ridemap/core/viewer_catalogue.h"
#include "ridemap/core/route_index.h"
#include "ridemap/core/via_rides.h"

#include "common/clubsettings.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class BannerCloser;
class FilterWindow;
class QMenu;
class FindField;
class RulerOverlay;
class QShortcut;
struct FoundPlace;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    // Stops the map's workers and deletes the child widgets first thing,
    // while the members they point into are still there.
    ~TForm1() override;

    MapView* Image1;
    QLabel* Label1;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button5;  // "Фильтр…", opens the filter window
    // Beside a list of more rides than fit above the hint line.
    QScrollBar* ListScrollBar;

    // Set when the route database was found damaged: the program must end.
    bool Terminated() const { return terminated_; }
    const DrawingSurface& Surface() const { return surface_; }
    // The routes of ridemap.dat in memory, with their table.
    const RouteIndex& Routes() const { return routes_; }
    const RideCatalogue& Catalogue() const { return catalogue_; }
    const std::vector<uint16_t>& Hits() const { return list_->Hits(); }
    bool ListMode() const { return listMode_; }
    // Whether the list shows a header, a window of its rows and the scroll
    // bar, and the hit list index of its first shown row.
    bool ListScrolled() const { return list_->Scrolled(); }
    size_t FirstShownRow() const { return list_->FirstShownRow(); }
    uint16_t SelectedCode() const { return selectedCode_; }
    const std::string& RidePageAddress() const { return ridePageAddress_; }
    const std::string& CustomCommand() const { return customCommand_; }
    const std::vector<Colour>& Colours() const { return list_->Colours(); }
    // The read-out over the elevation profile, while one is shown.
    const ProfileOverlay& Profile() const { return profileOverlay_; }

    // Ctrl+S and Ctrl+C: the window's picture to a PNG file or the clipboard.
    // Throws IoError when the file cannot be written.
    void SavePicture(const QString& file);
    QString DefaultPictureFileName() const;

    // Which routes the map draws and a click finds, and the density view.
    RouteView& ShownRoutes() { return shownRoutes_; }
    const RouteView& ShownRoutes() const { return shownRoutes_; }
    // A filter of the program's own (see RouteView::SetPredicate). Setting or
    // clearing a filter redraws at once: the start-up view keeps its title,
    // any other view becomes the view of all shown routes, as after a click
    // on an empty place. While a filter is set the caption ends in
    // "Показано маршрутов: N из M".
    using RoutePredicate = RouteView::RoutePredicate;
    void SetRouteFilter(RoutePredicate matches) { shownRoutes_.SetPredicate(std::move(matches)); }
    // Back to the exact default view: every route, the plain caption.
    void ClearRouteFilter() { shownRoutes_.SetPredicate({}); }
    // The density view: the map shows, instead of the routes in blue or
    // light blue, how many of the shown routes pass each pixel. Clicks list
    // and select rides as before, drawn over it.
    void SetDensityView(bool on) { shownRoutes_.SetDensity(on); }
    bool DensityView() const { return shownRoutes_.Density(); }
    // The counts behind the density picture last drawn (empty before).
    const RouteDensity& Density() const { return pictures_.Density(); }

    bool RouteFilterActive() const { return shownRoutes_.Active(); }
    // Routes that the filter lets through (all of them without a filter).
    size_t ShownRouteCount() const { return shownRoutes_.ShownCount(); }
    // The window caption for the current filter.
    QString Caption() const;
    // The filter window, made on first use.
    FilterWindow* FilterWindow1();

    // The map at other zooms and places: the default view is zoom step 0
    // at the map's top-left corner in a window of the default size.
    MapScene& Scene() { return scene_; }
    const MapViewport& Viewport() const { return scene_.Viewport(); }
    // Zooms by whole steps of sqrt(2) keeping the map point under the
    // window position there; pans by window pixels; both return whether
    // the view changed.
    bool ZoomBy(int steps, QPointF anchor);
    bool PanBy(QPointF by);
    // Shows the zoom step with the map point at the window's centre.
    void ShowMapAt(int step, MapPoint centre);
    // Back to the default view for the window's size.
    void ShowWholeMap();
    // The client area's size, laid out at once.
    void ResizeClient(int width, int height);
    // Opens at the size and place that the screen allows (and the user
    // left it at): a screen that holds the default window shows it.
    void PlaceOnScreen();
    // Waits until the map of a closer view is drawn whole (true) or the
    // time is up (false); the default view is always whole.
    bool WaitForMap(int timeoutMs);
    // The outdated-data banner's close button.
    BannerCloser& Banner() const { return *bannerCloser_; }
    // The hint strip's text now.
    QString HintText() const { return Label1->text(); }
    // The whole text of a list row or a panel line under the window
    // position when it is shown cut short (its tooltip), else none.
    std::optional<QString> CutTextAt(QPoint at) const;

    // Finding and measuring (window_find.cpp, window_measure.cpp), all
    // hidden until asked for. The search field (Ctrl+F, the right button's
    // menu, and FindButton where a wider window has room for it): a town is
    // shown at zoom 8, a ride selected as a click would and fitted.
    FindField* Find1 = nullptr;
    QPushButton* FindButton = nullptr;
    void OpenFind();
    void ShowFound(const FoundPlace& place);
    // Selects the ride as a click on it alone would and shows its whole
    // line; false when the map has no such route.
    bool SelectRide(uint16_t code);
    // F: the selected ride's whole line fitted into the view; false when no
    // ride is selected.
    bool ShowWholeRide();
    // The ruler (R, or the right button's menu): clicks add points; Esc or
    // the right button ends it.
    RulerOverlay* Ruler = nullptr;
    void StartRuler();
    void EndRuler();
    // The pointer's latitude and longitude in the bottom strip, shown only
    // while the pointer moves over the map.
    QLabel* PointerLabel = nullptr;

    // Export (window_export.cpp; Ctrl+E, the right button's menu and the
    // filter window's button). The rides taken: every ride the map shows,
    // or, unless allShown, the selected ride when there is one.
    std::vector<ExportRide> RidesToExport(bool allShown) const;
    // Writes them to the file, its format by its extension. Throws IoError
    // or ExportCancelled and then leaves no file.
    void ExportTo(const std::string& path, bool allShown, const ExportProgress& progress = {});
    // Asks for the file, shows the progress with a cancel button and says
    // what went wrong.
    void ExportRidesAs(bool allShown);

    // The map beneath the rides: the region map or a street map (see
    // StreetMapChoice). "Карта" in the bottom strip (shown beyond the
    // default view or with a street map) and the M key open the chooser.
    StreetMapChoice& StreetMaps() { return *streetMaps_; }
    bool ChooseBaseMap(const QString& name);
    void ShowMapMenu();
    QPushButton* MapButton = nullptr;

    // The rides from A to B (via_window.cpp): Shift+click or the right
    // button's menu sets A, then B, at window positions; the list then
    // shows the rides that pass A and later B, with their sections. X swaps
    // A and B; Esc or a plain click off the list ends it.
    void SetViaPoint(QPoint position);
    void SetViaA(QPoint position);
    void SetViaB(QPoint position);
    void SwapVia();
    void EndVia();
    bool ViaShown() const { return viaA_.has_value() || viaB_.has_value(); }
    ViaRides& Via() { return via_; }

public slots:
    void FormCreate();
    void Image1Click();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void SavePictureAs();
    void CopyPicture();

private:
    void MakeButtons();
    void RunHandler(const std::function<void()>& handler);
    void SetHint(const char* utf8);
    void ShowRideButtons(bool visible);
    void SelectRow(size_t row);
    void Search(QPoint mapPixel);
    void RunClick(QPoint position);
    void HideProfile();
    void EnsureRoutes();
    void FilterChanged();
    void DensityChanged();
    void Redraw();
    void DrawSelection();
    void ShowProfile();
    void Replay();
    void ViewChanged(bool redraw = false);
    void LayOut(int width, int height);
    void ShowHint();
    void FitHint(const QString& text);
    void MakeTextTips();
    int StripButtonsLeft() const;
    void Wheel(QWheelEvent* event);
    void MakeMapKeys();
    void MakeFindAndMeasure();
    void MapMenu(QPoint position);
    void ShowPointer(QPointF position);
    bool RulerActive() const;
    void RulerClick(QPoint position);
    std::vector<uint16_t> ShownCodes() const;
    void MakeStreetMaps();
    void StreetMapChanged();
    void UpdateMapButton();
    // Opens the street map's attribution link under a click; whether it was there.
    bool OpenAttributionAt(QPoint position);
    void MakeViaControls();
    void ShowVia();
    void PaintViaMarks(QPainter& painter, const QTransform& mapToWindow) const;
    std::optional<MapPoint> MapPointAt(QPoint position) const;
    void MarkViaSection(const std::vector<ProfilePoint>& plotted, double spanKm);
    void ViaKeys();
    void AddViaItems(QMenu& menu, QPoint position);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:

    // What the window shows, for a redraw after a filter change.
    enum class View { StartUp, AllRoutes, List, Selected };

    DrawingSurface surface_;
    ClubSettings settings_;
    RouteIndex routes_;
    View view_ = View::StartUp;
    bool titleShown_ = false;
    RideCatalogue catalogue_;
    bool listMode_ = false;
    QPoint clickPosition_;
    uint16_t selectedCode_ = 0;
    Colour selectedColour_ = 0;
    ProfileOverlay profileOverlay_;
    std::string ridePageAddress_;
    std::string customCommand_;  // code page 1251
    bool terminated_ = false;
    RouteView shownRoutes_{routes_, catalogue_};
    MapScene scene_{routes_};
    const char* hint_ = nullptr;
    int wheelAngle_ = 0;  // the wheel's turn not yet taken as a zoom step
    MapPictures pictures_{surface_, routes_, shownRoutes_};
    RouteList* list_ = nullptr;  // made after the map view, so that its scroll bar lies over the map
    FilterWindow* filterWindow_ = nullptr;
    BannerCloser* bannerCloser_ = nullptr;
    // The region map's towns, read on the first search.
    std::optional<std::vector<SearchTown>> towns_;
    // The search over the shown rides, made as the field opens.
    std::shared_ptr<const PlaceSearch> search_;
    QShortcut* endRulerKey_ = nullptr;
    StreetMapChoice* streetMaps_ = nullptr;
    // Shown in the hint strip until the view changes: the maps/ files left out.
    QString mapsNote_;
    // A and B in map pixels (whole numbers at centres), and their rides.
    std::optional<MapPoint> viaA_;
    std::optional<MapPoint> viaB_;
    ViaRides via_;
    // The selected ride's section on its profile's plot: the ride and the
    // plot's columns from and to.
    struct ProfileSpan {
        uint16_t code;
        int fromX;
        int toX;
    };
    std::optional<ProfileSpan> viaProfileSpan_;
    QShortcut* viaSwapKey_ = nullptr;
    QShortcut* viaEndKey_ = nullptr;
};
