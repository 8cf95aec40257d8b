#pragma once
// The viewer's main window: the region map with every ride drawn on it, the
// hint label and the four buttons. Every action starts from a click on the
// map or on a button.
#include "ridemap/gui/drawing_surface.h"
#include "ridemap/gui/profile_overlay.h"
#include "ridemap/gui/route_view.h"
#include "ridemap/core/route_density.h"
#include "ridemap/core/viewer_catalogue.h"
#include "ridemap/core/route_index.h"

#include "common/clubsettings.h"

#include "common/filestamp.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FilterWindow;

// Shows the drawing surface at its natural size and reports clicks with
// their position relative to its top-left corner.
class TImage : public QWidget {
    Q_OBJECT
public:
    TImage(const DrawingSurface& surface, QWidget* parent);
    // Painted over the surface; followed with the mouse while it is shown.
    void SetOverlay(ProfileOverlay* overlay) { overlay_ = overlay; }

signals:
    void clicked(QPoint position);
    void wheeled(QWheelEvent* event);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const DrawingSurface& surface_;
    ProfileOverlay* overlay_ = nullptr;
    bool pressed_ = false;
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);

    TImage* Image1;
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
    const RouteTable& Routes() const { return routes_.Table(); }
    const RouteIndex& RouteData() const { return routes_; }
    const RideCatalogue& Catalogue() const { return catalogue_; }
    const std::vector<uint16_t>& Hits() const { return hits_; }
    bool ListMode() const { return listMode_; }
    // Whether the list shows a header, a window of its rows and the scroll
    // bar, and the hit list index of its first shown row.
    bool ListScrolled() const { return scrolledList_; }
    size_t FirstShownRow() const;
    uint16_t SelectedCode() const { return selectedCode_; }
    const std::string& RidePageAddress() const { return ridePageAddress_; }
    const std::string& CustomCommand() const { return customCommand_; }
    const std::vector<Colour>& Colours() const { return colours_; }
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
    const RouteDensity& Density() const;

    bool RouteFilterActive() const { return shownRoutes_.Active(); }
    // Routes that the filter lets through (all of them without a filter).
    size_t ShownRouteCount() const { return shownRoutes_.ShownCount(); }
    // The window caption for the current filter.
    QString Caption() const;
    // The filter window, made on first use.
    FilterWindow* FilterWindow1();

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
    void RunHandler(const std::function<void()>& handler);
    void SetHint(const char* utf8);
    void ShowRideButtons(bool visible);
    void SelectRow(size_t row);
    void Search(int x, int y);
    void RunClick(int x, int y);
    std::optional<size_t> RowAt(int x, int y) const;
    Colour ListColour(size_t row);
    void HideProfile();
    void EnsureMap();
    void EnsureRoutes();
    void FilterChanged();
    void DensityChanged();
    const DrawingSurface& Picture(bool light);
    void ShowScrolledList();
    void DrawScrolledList();
    void ScrollListByWheel(QWheelEvent* event);
    void Redraw();

    // What the window shows, for a redraw after a filter change.
    enum class View { StartUp, AllRoutes, List, Selected };
    // The map with every shown route, drawn once: in blue for the view of
    // all routes, light under a list or a selection.
    struct Pictures {
        std::optional<DrawingSurface> all;
        std::optional<DrawingSurface> light;
        // The density view, which stands for both, and its counts.
        std::optional<DrawingSurface> density;
        std::shared_ptr<const RouteDensity> counts;
    };

    DrawingSurface surface_;
    ClubSettings settings_;
    RouteIndex routes_;
    std::optional<FileStamp> mapStamp_;
    DrawingSurface plainMap_;
    Pictures unfiltered_;
    Pictures filtered_;
    View view_ = View::StartUp;
    bool titleShown_ = false;
    bool scrolledList_ = false;
    DrawingSurface listBase_;  // the light map with the listed routes, under a scrolled list
    RideCatalogue catalogue_;
    std::vector<Colour> colours_;
    std::vector<uint16_t> hits_;
    bool listMode_ = false;
    QPoint clickPosition_;
    uint16_t selectedCode_ = 0;
    Colour selectedColour_ = 0;
    ProfileOverlay profileOverlay_;
    std::string ridePageAddress_;
    std::string customCommand_;  // code page 1251
    bool terminated_ = false;
    RouteView shownRoutes_{routes_, catalogue_};
    FilterWindow* filterWindow_ = nullptr;
};
