#include "ridemap/gui/tests/demo_window.h"

#include "ridemap/gui/drawing_surface.h"

#include <QImage>
#include <QSettings>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace demowindow {

std::unique_ptr<testsupport::TempDir> DemoWorkFolder(std::initializer_list<const char*> otherFiles)
{
    const fs::path demo = testsupport::SourceDir() / "demo";
    if (!fs::exists(demo / "vplist.txt"))
        return nullptr;
    auto work = std::make_unique<testsupport::TempDir>();
    for (const char* name : {"klgreg.bmp", "vplist.txt", "club.ini"})
        fs::copy_file(demo / name, work->path() / name);
    for (const char* name : otherFiles)
        fs::copy_file(demo / name, work->path() / name);
    fs::copy(demo / "tracks", work->path() / "tracks", fs::copy_options::recursive);
    const std::string trackbase = (testsupport::BinDir() / "trackbase").string();
    EXPECT_EQ(testsupport::RunCommand("cd " + testsupport::ShellQuote(work->path().string()) + " && "
                                      + testsupport::ShellQuote(trackbase) + " >/dev/null"),
              0);
    return work;
}

ExternalHooks RecordingHooks(std::vector<std::string>& messages)
{
    return {
        .message = [&messages](const QString& text, bool) { messages.push_back(text.toStdString()); },
        .openUrl = [](const QString&) {},
        .startProgram = [](const QString&, const QStringList&, const QString&) {},
    };
}

void ClearSettings()
{
    QSettings(QStringLiteral("ridesuite"), QStringLiteral("ridemap")).clear();
}

void WritePlainMap(Colour colour)
{
    QImage map(1201, 788, QImage::Format_RGB32);
    map.fill(ToQRgb(colour));
    ASSERT_TRUE(map.save(QStringLiteral("klgreg.bmp"), "BMP"));
}

std::unique_ptr<TForm1> Open()
{
    auto form = std::make_unique<TForm1>();
    form->show();
    return form;
}

std::unique_ptr<testsupport::TempDir> DemoWindowTest::work_;

void DemoWindowTest::SetUp()
{
    if (work_ == nullptr)
        GTEST_SKIP() << "no demo data in this tree";
    cwd_ = std::make_unique<testsupport::ScopedCurrentDir>(work_->path());
    ClearSettings();
    SetExternalHooks(RecordingHooks(messages));
}

void DemoWindowTest::TearDown()
{
    SetExternalHooks({});
    ClearSettings();
    cwd_.reset();
}

}  // namespace demowindow
