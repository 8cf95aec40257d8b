// ridemap: the club's rides on the region map.
//
// Without arguments it opens the window. The options below drive the same
// window without a display (the offscreen platform is chosen unless
// QT_QPA_PLATFORM is set) and end the program when done; they run in order:
//   --render-startup FILE   save the window as PNG (also --render, --render-click)
//   --click X,Y             click the map at map pixel (X, Y)
//   --profile               press "Высотный график" if it is shown
//   --filter KEY=VALUE      change the ride filter (FilterCriteria()); see README.md
//   --render-stats FILE     save the filter window's statistics tab as PNG
//   --density on|off        turn the density view on or off
//   --size WxH              the window's client size
//   --zoom F                zoom factor (the nearest step of sqrt(2))
//   --center X,Y            the map point (map pixels) at the window's centre
//   --via X,Y               set point A, then B, at a window position, as
//                           Shift+click does: the rides from A to B
//   --list FILE             write the rides from A to B as UTF-8 text
//   --export FILE           write the selected ride, or the rides shown, to
//                           FILE (.gpx, .kml or .gpkg)
//   --basemap NAME          the map beneath the rides, as the chooser names it
// --size, --zoom and --center take effect before the next render or click;
// a click is at a window position, which in the default view is the map
// pixel at the same place.
// The render mode neither reads nor writes the filter remembered in the
// user's settings.
// Messages that would open a box are printed on standard error; after an
// error message the exit status is 1.
#include "ridemap/gui/Unit1.h"
#include "ridemap/gui/external_actions.h"
#include "ridemap/gui/filter_settings.h"
#include "ridemap/gui/filter_window.h"
#include "ridemap/gui/picture_file.h"
#include "ridemap/core/ride_filter.h"
#include "ridemap/core/window_layout.h"

#include "common/program_info.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// The largest picture worth writing.
constexpr int kMaximumSide = 16384;

struct Action {
    enum Kind { Render, Click, Profile, Filter, RenderStats, Density, Size, Zoom, Center, Via, List, Export, BaseMap } kind;
    std::string text;  // a file name, or a filter option
    int x = 0;
    int y = 0;
    double fx = 0;  // a zoom factor, or a map point
    double fy = 0;
};

// A view asked for with --size, --zoom and --center, not yet applied.
struct PendingView {
    std::optional<std::pair<int, int>> size;
    std::optional<double> zoom;
    std::optional<MapPoint> centre;
    bool Any() const { return size || zoom || centre; }
};

// How long a render waits for a zoomed map to be drawn whole.
constexpr int kMapWaitMs = 60000;

void Usage()
{
    std::fprintf(stderr,
                 "usage: ridemap [--render-startup FILE] [--click X,Y] [--render-click FILE] "
                 "[--profile] [--render FILE] [--filter KEY=VALUE] [--render-stats FILE] [--density on|off]\n"
                 "               [--size WxH] [--zoom F] [--center X,Y] [--basemap NAME]\n"
                 "               [--via X,Y] [--list FILE] [--export FILE.gpx|.kml|.gpkg] ...\n"
                 "  filter keys: %s\n"
                 "  kinds: %s\n",
                 FilterKeyExamples().c_str(), RideKindNames(" ").c_str());
}

bool ParseActions(int argc, char** argv, std::vector<Action>& actions)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--render-startup" || option == "--render-click" || option == "--render") {
            if (!hasValue)
                return false;
            actions.push_back({Action::Render, argv[++i]});
        } else if (option == "--click") {
            int x = 0, y = 0;
            char rest = 0;
            if (!hasValue || std::sscanf(argv[++i], "%d,%d%c", &x, &y, &rest) != 2)
                return false;
            actions.push_back({Action::Click, {}, x, y});
        } else if (option == "--via") {
            int x = 0, y = 0;
            char rest = 0;
            if (!hasValue || std::sscanf(argv[++i], "%d,%d%c", &x, &y, &rest) != 2)
                return false;
            actions.push_back({Action::Via, {}, x, y});
        } else if (option == "--list") {
            if (!hasValue)
                return false;
            actions.push_back({Action::List, argv[++i]});
        } else if (option == "--profile") {
            actions.push_back({Action::Profile, {}});
        } else if (option == "--filter") {
            if (!hasValue)
                return false;
            // Checked here, so that a mistyped option renders nothing.
            RideFilter scratch;
            const std::string error = ApplyFilterOption(scratch, argv[++i]);
            if (!error.empty()) {
                std::fprintf(stderr, "ridemap: %s\n", error.c_str());
                return false;
            }
            actions.push_back({Action::Filter, argv[i]});
        } else if (option == "--density") {
            const std::string value = hasValue ? argv[++i] : "";
            if (value != "on" && value != "off")
                return false;
            actions.push_back({Action::Density, value, value == "on" ? 1 : 0});
        } else if (option == "--size") {
            int w = 0, h = 0;
            char rest = 0;
            if (!hasValue || std::sscanf(argv[++i], "%dx%d%c", &w, &h, &rest) != 2 || w < layout::kMinimumWindowWidth
                || h < layout::kMinimumWindowHeight || w > kMaximumSide || h > kMaximumSide)
                return false;
            actions.push_back({Action::Size, {}, w, h});
        } else if (option == "--zoom") {
            double zoom = 0;
            char rest = 0;
            if (!hasValue || std::sscanf(argv[++i], "%lf%c", &zoom, &rest) != 1 || !(zoom > 0) || !std::isfinite(zoom))
                return false;
            actions.push_back({Action::Zoom, {}, 0, 0, zoom});
        } else if (option == "--center") {
            double x = 0, y = 0;
            char rest = 0;
            if (!hasValue || std::sscanf(argv[++i], "%lf,%lf%c", &x, &y, &rest) != 2 || !std::isfinite(x)
                || !std::isfinite(y))
                return false;
            actions.push_back({Action::Center, {}, 0, 0, x, y});
        } else if (option == "--export") {
            if (!hasValue)
                return false;
            if (!ExportFormatOf(argv[++i])) {
                std::fprintf(stderr, "ridemap: %s: the export file's name must end in .gpx, .kml or .gpkg\n", argv[i]);
                return false;
            }
            actions.push_back({Action::Export, argv[i]});
        } else if (option == "--basemap") {
            if (!hasValue)
                return false;
            actions.push_back({Action::BaseMap, argv[++i]});
        } else if (option == "--render-stats") {
            if (!hasValue)
                return false;
            actions.push_back({Action::RenderStats, argv[++i]});
        } else {
            return false;
        }
    }
    return true;
}

// A left click on the map, delivered as the mouse events a user's click gives.
void ClickMap(TForm1& form, int x, int y)
{
    const QPointF local(x, y);
    const QPointF global = form.Image1->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(form.Image1, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(form.Image1, &release);
}

bool SavePicture(QWidget& widget, const std::string& file)
{
    try {
        WritePng(WindowPicture(widget), QString::fromLocal8Bit(file.c_str()));
    } catch (const std::exception&) {
        std::fprintf(stderr, "ridemap: cannot write %s\n", file.c_str());
        return false;
    }
    std::printf("%s\n", file.c_str());
    std::fflush(stdout);
    return true;
}

// The rides from A to B, one a line, as UTF-8 text.
bool WriteList(TForm1& form, const std::string& file)
{
    const std::string text = form.Via().ListText();
    QFile out(QString::fromLocal8Bit(file.c_str()));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())
        || !out.flush()) {
        std::fprintf(stderr, "ridemap: cannot write %s\n", file.c_str());
        return false;
    }
    out.close();
    std::printf("%s\n", file.c_str());
    std::fflush(stdout);
    return true;
}

void ApplyView(TForm1& form, PendingView& pending)
{
    if (!pending.Any())
        return;
    if (pending.size)
        form.ResizeClient(pending.size->first, pending.size->second);
    if (pending.zoom || pending.centre) {
        const MapViewport& view = form.Viewport();
        const int step = pending.zoom ? view.StepNearest(*pending.zoom) : view.ZoomStep();
        form.ShowMapAt(step, pending.centre ? *pending.centre : view.Centre());
    }
    pending = {};
}

int RunWithoutDisplay(TForm1& form, const std::vector<Action>& actions)
{
    PendingView pending;
    for (const Action& action : actions) {
        if (form.Terminated())
            return 1;
        switch (action.kind) {
        case Action::Size:
            pending.size = std::make_pair(action.x, action.y);
            break;
        case Action::Zoom:
            pending.zoom = action.fx;
            break;
        case Action::Center:
            pending.centre = MapPoint{action.fx, action.fy};
            break;
        case Action::Render:
            ApplyView(form, pending);
            QCoreApplication::processEvents();
            if (!form.WaitForMap(kMapWaitMs)) {
                std::fprintf(stderr, "ridemap: the map was not drawn in time\n");
                return 1;
            }
            if (!SavePicture(form, action.text))
                return 1;
            break;
        case Action::RenderStats: {
            FilterWindow* window = form.FilterWindow1();
            window->ShowStatisticsTab();
            window->show();
            // At its content's size, whatever the screen that the platform
            // without a display pretends.
            window->resize(window->sizeHint().expandedTo(window->minimumSize()));
            QCoreApplication::processEvents();
            const bool saved = SavePicture(*window, action.text);
            window->hide();
            if (!saved)
                return 1;
            break;
        }
        case Action::Filter: {
            // Made now, as a user makes the change in it, so that it is laid
            // out before the statistics are rendered.
            form.FilterWindow1();
            RideFilter filter = form.ShownRoutes().Filter();
            ApplyFilterOption(filter, action.text);
            form.ShownRoutes().SetFilter(filter);
            break;
        }
        case Action::Density:
            form.SetDensityView(action.x != 0);
            break;
        case Action::BaseMap:
            if (!form.ChooseBaseMap(QString::fromLocal8Bit(action.text.c_str()))) {
                std::fprintf(stderr, "ridemap: no map named %s; the maps are: %s\n", action.text.c_str(),
                             form.StreetMaps().Names().join(", ").toLocal8Bit().constData());
                return 1;
            }
            break;
        case Action::Click:
            ApplyView(form, pending);
            // A user's click takes the lines at hand; a rendered one the
            // finest, so that its picture depends on its options only.
            if (form.Scene().DrawsMap())
                form.Scene().WaitForLines();
            ClickMap(form, action.x, action.y);
            break;
        case Action::Via:
            ApplyView(form, pending);
            // Sections are measured on the full-precision lines, as a user's
            // are once they are read.
            form.Scene().WaitForLines();
            form.SetViaPoint(QPoint(action.x, action.y));
            break;
        case Action::List:
            if (!WriteList(form, action.text))
                return 1;
            break;
        case Action::Profile:
            if (form.Button2->isVisible())
                form.Button2->click();
            break;
        case Action::Export:
            try {
                form.ExportTo(action.text, false);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "ridemap: %s\n", error.what());
                return 1;
            }
            std::printf("%s\n", action.text.c_str());
            std::fflush(stdout);
            break;
        }
    }
    return form.Terminated() ? 1 : 0;
}

}  // namespace

namespace {

constexpr char kHelp[] =
    "Usage: ridemap [--render-startup FILE] [--click X,Y] [--render-click FILE]\n"
    "               [--profile] [--render FILE] [--filter KEY=VALUE]\n"
    "               [--render-stats FILE] [--density on|off]\n"
    "               [--size WxH] [--zoom F] [--center X,Y] [--basemap NAME]\n"
    "               [--via X,Y] [--via X,Y] [--list FILE] [--export FILE] ...\n"
    "       ridemap --help | --version\n"
    "\n"
    "Shows the club's rides on the region map. Run it in the working folder:\n"
    "it reads klgreg.bmp, ridemap.dat, vplist.txt, and button.ini and club.ini\n"
    "when present; tracks/vNNNNtr.gpx for a ride's elevation profile.\n"
    "Without options it opens the window. The options render the same window\n"
    "to PNG files without a display, in the order given, and then end;\n"
    "messages that would open a box go to standard error. --size, --zoom\n"
    "(a factor, taken to the nearest step of the square root of 2) and\n"
    "--center (a map point in map pixels) set the view of the next render or\n"
    "click; --click takes a window position. --via X,Y, given twice, sets\n"
    "points A and B at window positions, as Shift+click does, and lists the\n"
    "rides that pass A and later B; --list FILE writes that list as UTF-8,\n"
    "a ride a line: code, the section's km with one decimal, its minutes or\n"
    "-. --export writes the selected\n"
    "ride, or every ride shown, to FILE as GPX 1.1, KML or a GeoPackage, by\n"
    "its extension (.gpx, .kml, .gpkg), and prints FILE. --basemap shows a\n"
    "street map (a name as the window's map chooser lists it) beneath the\n"
    "rides; a render waits until its tiles are drawn or have failed. --filter\n"
    "keys:\n";
// Then the keys, from the table of criteria.
constexpr char kHelpEnd[] =
    ".\n"
    "\n"
    "Exit status: 0; 1 when the render mode met an error (a message box's\n"
    "text on standard error) or cannot write a PNG or an export; 2 for\n"
    "unknown options.\n";

}  // namespace

int main(int argc, char** argv)
{
    // Answered before any window system is touched.
    const std::string help = kHelp + FilterKeyExamples() + kHelpEnd;
    if (AnswerInfoOption(argc, argv, "ridemap", help, std::cout))
        return 0;
    std::vector<Action> actions;
    if (!ParseActions(argc, argv, actions)) {
        Usage();
        return 2;
    }
    const bool withoutDisplay = !actions.empty();
    if (withoutDisplay && std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QApplication app(argc, argv);
    // An error the window would show in a box makes the run a failure, though
    // what was drawn is still rendered.
    static bool errorShown = false;
    if (withoutDisplay) {
        SetFilterRemembering(false);
        SetExternalHooks({
            .message = [](const QString& text, bool error) {
                std::fprintf(stderr, "ridemap: %s\n", text.toLocal8Bit().constData());
                errorShown = errorShown || error;
            },
            .openUrl = [](const QString& address) {
                std::fprintf(stderr, "ridemap: open %s\n", address.toLocal8Bit().constData());
            },
            .startProgram = {},
        });
    }

    TForm1 form;
    if (form.Terminated())
        return 1;
    if (withoutDisplay) {
        // A render gives up on a failing tile server sooner than a user's window.
        TileFetchOptions options;
        options.timeoutMs = 10000;
        options.retryPausesMs = {500, 1500};
        form.StreetMaps().SetFetchOptions(options);
    } else {
        form.PlaceOnScreen();
    }
    form.show();
    if (withoutDisplay) {
        const int status = RunWithoutDisplay(form, actions);
        return errorShown ? 1 : status;
    }
    return app.exec();
}
