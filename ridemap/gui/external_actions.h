#pragma once
// What the viewer hands to the outside: message boxes, the web browser and
// started programs. Each goes through one function that tests (and the
// no-display mode) can take over.
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

constexpr char kProgramTitle[] = "ridemap";

// An error inside an event handler: a message box titled "ridemap".
void ShowErrorMessage(QWidget* parent, const QString& text);
// A plain message with an OK button.
void ShowMessage(QWidget* parent, const QString& text);
// Opens the address in the desktop's browser; false when no browser could
// be started (as when xdg-open is missing).
bool OpenInBrowser(const QString& address);
// Starts a program detached; false when it could not be started.
bool StartProgram(const QString& program, const QStringList& arguments, const QString& workingFolder);

// What the message box says when a ride's button could not do its work,
// with what to install or set.
QString BrowserFailure(const QString& address);
QString ProgramFailure(const QString& program);

// Asks where to save a file, suggesting a name in the working folder; an
// empty result when the user cancels.
QString ChooseSaveFile(QWidget* parent, const QString& suggestedName);

struct ExternalHooks {
    std::function<void(const QString& text, bool error)> message = nullptr;
    std::function<void(const QString& address)> openUrl = nullptr;
    std::function<void(const QString& program, const QStringList& arguments,
                       const QString& workingFolder)> startProgram = nullptr;
    std::function<QString(const QString& suggestedName)> saveFile = nullptr;
};

// Replaces the real actions; an empty member keeps the real one.
void SetExternalHooks(ExternalHooks hooks);
