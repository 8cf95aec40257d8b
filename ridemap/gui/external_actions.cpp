#include "ridemap/gui/external_actions.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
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

bool OpenInBrowser(const QString& address)
{
    if (g_hooks.openUrl) {
        g_hooks.openUrl(address);
        return true;
    }
    return QDesktopServices::openUrl(QUrl(address));
}

bool StartProgram(const QString& program, const QStringList& arguments, const QString& workingFolder)
{
    if (g_hooks.startProgram) {
        g_hooks.startProgram(program, arguments, workingFolder);
        return true;
    }
    return QProcess::startDetached(program, arguments, workingFolder);
}

QString BrowserFailure(const QString& address)
{
    return QStringLiteral("Не удалось открыть страницу %1: не найдена программа, которая открывает веб-страницы. "
                          "Установите пакет xdg-utils (программу xdg-open) и браузер, либо укажите браузер "
                          "в переменной окружения BROWSER.")
        .arg(address);
}

QString ProgramFailure(const QString& program)
{
    // A bare name is looked up in PATH as the start does; a path is taken as it is.
    const bool found = program.contains(QLatin1Char('/')) ? QFileInfo(program).isExecutable()
                                                          : !QStandardPaths::findExecutable(program).isEmpty();
    QString text = found ? QStringLiteral("Не удалось запустить программу «%1» из button.ini.").arg(program)
                         : QStringLiteral("Не удалось запустить программу «%1» из button.ini: она не найдена.").arg(program);
    if (QFileInfo(program).fileName() == QStringLiteral("xdg-open"))
        text += QStringLiteral(" Установите пакет xdg-utils");
    else
        text += QStringLiteral(" Установите её");
    return text + QStringLiteral(" или исправьте команду во второй строке button.ini.");
}

QString ChooseSaveFile(QWidget* parent, const QString& suggestedName)
{
    if (g_hooks.saveFile)
        return g_hooks.saveFile(suggestedName);
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Сохранить картинку"),
                                        QDir::current().filePath(suggestedName),
                                        QStringLiteral("PNG (*.png)"));
}
