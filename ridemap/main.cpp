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

#include "common/program_info.h"

#include <QApplication>
#include <QMouseEvent>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Action {
    enum Kind { Render, Click, Profile, Filter, RenderStats, Density } kind;
    std::string text;  // a file name, or a filter option
    int x = 0;
    int y = 0;
};

void Usage()
{
    std::fprintf(stderr,
                 "usage: ridemap [--render-startup FILE] [--click X,Y] [--render-click FILE] "
                 "[--profile] [--render FILE] [--filter KEY=VALUE] [--render-stats FILE] [--density on|off] ...\n"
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

int RunWithoutDisplay(TForm1& form, const std::vector<Action>& actions)
{
    for (const Action& action : actions) {
        if (form.Terminated())
            return 1;
        switch (action.kind) {
        case Action::Render:
            QCoreApplication::processEvents();
            if (!SavePicture(form, action.text))
                return 1;
            break;
        case Action::RenderStats: {
            FilterWindow* window = form.FilterWindow1();
            window->ShowStatisticsTab();
            window->show();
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
        case Action::Click:
            ClickMap(form, action.x, action.y);
            break;
        case Action::Profile:
            if (form.Button2->isVisible())
                form.Button2->click();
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
    "               [--render-stats FILE] ...\n"
    "       ridemap --help | --version\n"
    "\n"
    "Shows the club's rides on the region map. Run it in the working folder:\n"
    "it reads klgreg.bmp, ridemap.dat, vplist.txt, and button.ini and club.ini\n"
    "when present; tracks/vNNNNtr.gpx for a ride's elevation profile.\n"
    "Without options it opens the window. The options render the same window\n"
    "to PNG files without a display, in the order given, and then end;\n"
    "messages that would open a box go to standard error. --filter keys:\n";
// Then the keys, from the table of criteria.
constexpr char kHelpEnd[] =
    ".\n"
    "\n"
    "Exit status: 0; 1 when the render mode met an error (a message box's\n"
    "text on standard error) or cannot write a PNG; 2 for unknown options.\n";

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
    form.show();
    if (withoutDisplay) {
        const int status = RunWithoutDisplay(form, actions);
        return errorShown ? 1 : status;
    }
    return app.exec();
}
