// The window place tests run on the offscreen platform with a desktop of
// their own: a 1920 x 1080 screen and, to its right, a 2560 x 1440 one, so
// that a window can be put where there is room beside the main window and
// where there is none. The user's settings stay out of reach, as in the
// other window tests.
#include "ridemap/gui/tests/window_place_screens.h"

#include "testsupport/testsupport.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    testsupport::TempDir dir;
    const auto screens = dir.path() / "screens.json";
    testsupport::WriteFile(screens, placescreens::kConfiguration);
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.string()).c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
