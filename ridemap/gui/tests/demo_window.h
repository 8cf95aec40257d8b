#pragma once
// What the window tests set up around the main form: a working folder with
// the demo data compiled by trackbase, or a plain map for a small database
// of the test's own; outside actions that only record the messages; and no
// remembered settings.
#include "ridemap/gui/Unit1.h"
#include "ridemap/gui/external_actions.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace demowindow {

// A new temporary folder with the demo map, catalogue, tracks and the named
// other demo files, and the route database trackbase compiles from them;
// nullptr when the tree has no demo data.
std::unique_ptr<testsupport::TempDir> DemoWorkFolder(std::initializer_list<const char*> otherFiles = {});

// Hooks that keep each message box's text in `messages` and neither open a
// browser nor start a program.
ExternalHooks RecordingHooks(std::vector<std::string>& messages);

// Forgets the filter and everything else the viewer remembered.
void ClearSettings();

// A map of one colour and the viewer's size, as klgreg.bmp in the working folder.
void WritePlainMap(Colour colour);

// The main form, shown.
std::unique_ptr<TForm1> Open();

// A suite of window tests in one demo working folder, made once for the
// suite: each test starts there with no remembered settings and with the
// recording hooks.
class DemoWindowTest : public ::testing::Test {
protected:
    static void MakeFolder(std::initializer_list<const char*> otherFiles = {}) { work_ = DemoWorkFolder(otherFiles); }
    static void TearDownTestSuite() { work_.reset(); }

    // Skips the test in a tree without the demo data.
    void SetUp() override;
    void TearDown() override;

    static std::unique_ptr<testsupport::TempDir> work_;
    std::unique_ptr<testsupport::ScopedCurrentDir> cwd_;
    std::vector<std::string> messages;
};

}  // namespace demowindow
