#include "ridemap/gui/picture_file.h"

#include "common/ioerror.h"
#include "common/ridecode.h"
#include "common/textio.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QWidget>

QImage WindowPicture(QWidget& window)
{
    return window.grab().toImage();
}

void WritePng(const QImage& picture, const QString& file)
{
    const std::string path = QFile::encodeName(file).toStdString();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    if (!writer.write(picture))
        throw IoError(path + ": " + writer.errorString().toStdString());
    AtomicFileWriter out(path);
    out.Write(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    out.Commit();
}

QString DefaultPictureName(const QDate& date, uint16_t selectedCode)
{
    QString name = QStringLiteral("ridemap-") + date.toString(QStringLiteral("yyyy-MM-dd"));
    if (selectedCode != 0)
        name += QLatin1Char('-') + QString::fromStdString(RideCodeText(selectedCode));
    return name + QStringLiteral(".png");
}
