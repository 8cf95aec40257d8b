#include "rideupdate/rideupdate_Unit1.h"

#include "common/program_info.h"

#include <QApplication>

#include <iostream>

namespace {

constexpr char kHelp[] =
    "Usage: rideupdate\n"
    "       rideupdate --help | --version\n"
    "\n"
    "Brings the working folder (the current folder) up to date from the club's\n"
    "web site in four steps, one button each: the ride list page becomes\n"
    "vplist.txt; the missing track archives are listed and downloaded into\n"
    "tracks/; their tracks are unpacked (only a RAR archive's GPX track of at\n"
    "most 512 MiB) and unpack.sh runs trackbase, starts ridemap and runs\n"
    "mrvcov.sh when present. The site is named in club.ini (SiteAddress,\n"
    "FooterMarker).\n"
    "\n"
    "Exit status: 0 when the window is closed.\n";

}  // namespace

int main(int argc, char* argv[])
{
    // Answered before any window system or browser is touched.
    if (AnswerInfoOption(argc, argv, "rideupdate", kHelp, std::cout))
        return 0;
    PrepareWebEngineEnvironment();
    QApplication app(argc, argv);
    TForm1 form;
    form.show();
    return app.exec();
}
