// The main window's export of rides: which rides, the file dialog, and a
// progress dialog that appears for an export that takes longer than half a
// second and whose cancel button stops it with no file left behind.
#include "ridemap/gui/Unit1.h"

#include "ridemap/gui/external_actions.h"
#include "ridemap/gui/qt_text.h"

#include "common/ridecode.h"

#include <QCoreApplication>
#include <QDate>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>

namespace {

ExportRide RideOf(const RideCatalogue& catalogue, const ClubSettings& settings, const RouteEntry& route)
{
    ExportRide ride;
    ride.code = route.code;
    ride.lengthKm = route.length;
    ride.trackFile = TrackFileName(route.code);
    ride.link = ::RidePageAddress(settings.siteAddress, route.code);
    if (const Tveloprobeg* record = FindRide(catalogue, route.code)) {
        ride.name = Cp1251ToUtf8(record->name);
        ride.date = Cp1251ToUtf8(record->dateText);
        while (!ride.date.empty() && ride.date.back() == ' ')
            ride.date.pop_back();
    }
    if (ride.name.empty())
        ride.name = RideCodeText(route.code);
    return ride;
}

}  // namespace

std::vector<ExportRide> TForm1::RidesToExport(bool allShown) const
{
    std::vector<ExportRide> rides;
    const RouteTable& table = routes_.Table();
    if (!allShown && view_ == View::Selected) {
        if (const std::optional<size_t> entry = routes_.Find(selectedCode_))
            rides.push_back(RideOf(catalogue_, settings_, table[*entry]));
        return rides;
    }
    const std::vector<uint8_t>& shown = shownRoutes_.Shown();
    for (size_t i = 0; i < table.size(); ++i) {
        // A code that ridemap.dat repeats is one ride.
        if ((!shownRoutes_.Active() || (i < shown.size() && shown[i] != 0)) && routes_.Find(table[i].code) == i)
            rides.push_back(RideOf(catalogue_, settings_, table[i]));
    }
    return rides;
}

void TForm1::ExportTo(const std::string& path, bool allShown, const ExportProgress& progress)
{
    EnsureRoutes();
    ExportRides(RidesToExport(allShown), path, progress);
}

void TForm1::ExportRidesAs(bool allShown)
{
    const std::vector<ExportRide> rides = RidesToExport(allShown);
    if (rides.empty()) {
        ShowMessage(this, QString::fromUtf8("Нет показанных маршрутов для экспорта"));
        return;
    }
    const QString suggested = rides.size() == 1
                                  ? Utf8(RideCodeText(rides[0].code)) + QStringLiteral(".gpx")
                                  : QStringLiteral("ridemap-rides-%1.gpx").arg(QDate::currentDate().toString(Qt::ISODate));
    const QString gpx = QString::fromUtf8("GPX 1.1 (*.gpx)");
    const QString kml = QString::fromUtf8("KML (*.kml)");
    const QString gpkg = QString::fromUtf8("GeoPackage (*.gpkg)");
    QString chosenFilter = gpx;
    QString file = QFileDialog::getSaveFileName(
        this, QString::fromUtf8("Экспорт маршрутов: %1").arg(rides.size()), suggested,
        gpx + QStringLiteral(";;") + kml + QStringLiteral(";;") + gpkg, &chosenFilter);
    if (file.isEmpty())
        return;
    // A name without a known extension takes the chosen type's.
    if (!ExportFormatOf(file.toStdString()))
        file += chosenFilter == kml ? QStringLiteral(".kml") : chosenFilter == gpkg ? QStringLiteral(".gpkg") : QStringLiteral(".gpx");

    QProgressDialog progress(QString::fromUtf8("Экспорт маршрутов в %1…").arg(QFileInfo(file).fileName()),
                             QString::fromUtf8("Отмена"), 0, static_cast<int>(rides.size()), this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    try {
        ExportRides(rides, file.toLocal8Bit().toStdString(), [&](size_t done, size_t total) {
            progress.setMaximum(static_cast<int>(total));
            progress.setValue(static_cast<int>(done));
            QCoreApplication::processEvents();
            return !progress.wasCanceled();
        });
    } catch (const ExportCancelled& cancelled) {
        progress.reset();
        ShowMessage(this, QString::fromUtf8(cancelled.what()));
    } catch (const std::exception& error) {
        progress.reset();
        ShowErrorMessage(this, QString::fromUtf8("Экспорт не выполнен, файл не записан: ") + QString::fromUtf8(error.what()));
    }
}
