#include "ridemap/gui/external_actions.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

namespace {
ExternalHooks g_hooks;
}

void SetExternalHooks(ExternalHooks hooks)
{
    g_hooks = std::move(hooks);
}

void ShowErrorMessage(QWidget* parent, const QString& text)
{
    if (g_hooks.message) {
        g_hooks.message(text, true);
        return;
    }
    QMessageBox::critical(parent, QString::fromLatin1(kProgramTitle), text);
}

void ShowMessage(QWidget* parent, const QString& text)
{
    if (g_hooks.message) {
        g_hooks.message(text, false);
        return;
    }
    QMessageBox::information(parent, QString::fromLatin1(kProgramTitle), text);
}

void OpenInBrowser(const QString& address)
{
    if (g_hooks.openUrl) {
        g_hooks.openUrl(address);
        return;
    }
    QDesktopServices::openUrl(QUrl(address));
}

void StartProgram(const QString& program, const QStringList& arguments, const QString& workingFolder)
{
    if (g_hooks.startProgram) {
        g_hooks.startProgram(program, arguments, workingFolder);
        return;
    }
    QProcess::startDetached(program, arguments, workingFolder);
}

QString ChooseSaveFile(QWidget* parent, const QString& suggestedName)
{
    if (g_hooks.saveFile)
        return g_hooks.saveFile(suggestedName);
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Сохранить картинку"),
                                        QDir::current().filePath(suggestedName),
                                        QStringLiteral("PNG (*.png)"));
}
