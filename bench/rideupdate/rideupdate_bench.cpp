// Times the updater's two passes over club data: turning a ride list page
// into the catalogue, and searching the catalogue for missing tracks.
//
// Usage: rideupdate_bench [RIDES]
// Builds a page of RIDES rides (default 20000) in the club site's markup in a
// temporary folder, with every other track present on disk.
#include "rideupdate/catalogue_builder.h"
#include "rideupdate/missing_tracks.h"

#include "common/catalogue_format.h"
#include "common/clubsettings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string Page(int rides)
{
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Велопробеги</title></head><body>\n";
    char code[16];
    for (int i = rides; i >= 1; --i) {
        std::snprintf(code, sizeof code, "%04d", i % 10000);
        const char* letter = i >= 10000 ? "b" : "V";
        page += "<div class=\"vp\" id=\"v" + std::string(code) + "\">\n<b>Велопробег:</b> <a href=\"/ru/vplist.php#v" + code
                + "\">Калининград - Светлогорск - Калининград</a><br>\n<b>Код:</b> " + letter + code + " №" + std::to_string(i)
                + "<br>\n<b>Состоялся:</b> 26 сентября 2026<br>\n<b>Участники:</b> Ирина Никитина, Сергей Егоров, "
                  "Ольга Андреева, Ксения Захарова<br>\n<b>Что посмотреть:</b> <a href=\"#\">Отчёт</a>, "
                  "<a href=\"/maps/v"
                + code + "tr.rar\">GPS-трек</a><br>\n</div>\n";
    }
    return page + "<p>" + kDefaultFooterMarker + "</p>\n</body></html>\n";
}

template <typename F>
double BestSeconds(F run)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rides = argc > 1 ? std::atoi(argv[1]) : 20000;
    const fs::path dir = fs::temp_directory_path() / ("rideupdate_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir / "tracks");
    fs::current_path(dir);

    const std::vector<std::string> pages = {Page(rides)};
    const double pageMb = pages[0].size() / 1e6;
    double build = BestSeconds([&] {
        if (!BuildCatalogue(pages, kDefaultFooterMarker))
            std::abort();
    });
    const double catalogueMb = fs::file_size(kCatalogueName) / 1e6;

    for (int i = 2; i <= rides && i < 10000; i += 2) {
        char name[32];
        std::snprintf(name, sizeof name, "tracks/v%04dtr.gpx", i);
        std::ofstream(name).put('\n');
    }
    size_t missing = 0;
    double search = BestSeconds([&] { missing = MissingTrackAddresses(kCatalogueName, "http://127.0.0.1:8765").size(); });

    std::printf("BuildCatalogue:        %d rides, page %.1f MB -> catalogue %.1f MB: %.3f s, %.0f MB/s of page\n", rides,
                pageMb, catalogueMb, build, pageMb / build);
    std::printf("MissingTrackAddresses: %d rides, %zu missing: %.3f s, %.0f rides/s\n", rides, missing, search,
                rides / search);
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
    return 0;
}
