#pragma once
// The window's picture as the user sees it, written to PNG files or copied
// to the clipboard. The render options and the window's keys both go
// through here, so a saved picture and a rendered one are the same.
#include <QDate>
#include <QImage>
#include <QString>

#include <cstdint>

class QWidget;

// The window and everything on it, as it is now.
QImage WindowPicture(QWidget& window);

// Writes the picture as PNG, replacing the file in one step: a failed write
// leaves no half file behind. Throws IoError naming the file and the reason.
void WritePng(const QImage& picture, const QString& file);

// "ridemap-2026-12-16-v0042.png"; without a selected ride (code 0) the
// code is left out.
QString DefaultPictureName(const QDate& date, uint16_t selectedCode);
