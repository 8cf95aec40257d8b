#include "ridemap/gui/line_loader.h"

#include "ridemap/core/route_lines_source.h"
#include "ridemap/gui/region_painter.h"

#include "common/route_geopackage.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

#include <filesystem>

namespace {

// A route of the lines without points takes the database's line, so that a
// GeoPackage left by an older compile loses no route.
RouteLines WithGapsFilled(RouteLines fine, const RouteLines& coarse)
{
    bool gaps = false;
    for (size_t i = 0; i < fine.RouteCount() && i < coarse.RouteCount() && !gaps; ++i)
        gaps = fine.Points(i).empty() && !coarse.Points(i).empty();
    if (!gaps)
        return fine;
    RouteLines filled;
    filled.xy.reserve(fine.xy.size());
    for (size_t i = 0; i < fine.RouteCount(); ++i) {
        const bool take = fine.Points(i).empty() && i < coarse.RouteCount();
        filled.Add(fine.codes[i], take ? coarse.Points(i) : fine.Points(i));
    }
    return filled;
}

std::shared_ptr<const LineIndex> ReadFineLines(const RouteIndex& routes, const LineIndex& coarse)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(kRouteGeoPackageName, error))
        return nullptr;
    try {
        RouteLines lines = [&] {
            const StoredRouteLines stored = ReadRouteLines(kRouteGeoPackageName);
            return LinesOfGeoPackage(stored, routes.Table());
        }();
        return std::make_shared<const LineIndex>(WithGapsFilled(std::move(lines), coarse.Lines()));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Without the file (or with a damaged one) the bitmap is magnified.
std::shared_ptr<const RegionPainter> ReadRegion()
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(kRegionVectorsName, error))
        return nullptr;
    try {
        return std::make_shared<const RegionPainter>(ReadRegionVectors(kRegionVectorsName));
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace

LineLoader::LineLoader(QObject* parent) : QObject(parent)
{
    pool_.setMaxThreadCount(1);
}

LineLoader::~LineLoader()
{
    stop_.request_stop();
    pool_.clear();
    pool_.waitForDone();
}

void LineLoader::Start(std::shared_ptr<const RouteIndex> routes, bool readRegion)
{
    const uint64_t epoch = ++epoch_;
    running_ = true;
    stop_.request_stop();
    stop_ = std::stop_source();
    auto coarseDone = std::make_shared<std::promise<void>>();
    coarseDone_ = coarseDone->get_future().share();
    // The job holds its snapshot and posts its results to this object,
    // which checks on the GUI thread that they are still wanted.
    pool_.start([this, routes = std::move(routes), readRegion, epoch, coarseDone, stop = stop_.get_token()] {
        auto coarse = std::make_shared<const LineIndex>(LinesOfDatabase(*routes));
        QMetaObject::invokeMethod(
            this, [this, epoch, coarse] {
                if (epoch == epoch_)
                    emit coarseRead(coarse);
            },
            Qt::QueuedConnection);
        coarseDone->set_value();
        if (readRegion) {
            auto region = ReadRegion();
            QMetaObject::invokeMethod(
                this, [this, epoch, region] {
                    if (epoch == epoch_)
                        emit regionRead(region);
                },
                Qt::QueuedConnection);
        }
        auto fine = ReadFineLines(*routes, *coarse);
        QMetaObject::invokeMethod(
            this, [this, epoch, fine] {
                if (epoch == epoch_)
                    emit fineRead(fine);
            },
            Qt::QueuedConnection);
        // The full lines serve until their levels come.
        std::shared_ptr<const LineLevels> levels;
        if (fine)
            levels = std::make_shared<const LineLevels>(fine, stop);
        QMetaObject::invokeMethod(
            this, [this, epoch, levels] {
                if (epoch != epoch_)
                    return;
                running_ = false;
                if (levels)
                    emit levelsRead(levels);
            },
            Qt::QueuedConnection);
    });
}

void LineLoader::Stop()
{
    ++epoch_;
    running_ = false;
    stop_.request_stop();
    pool_.clear();
    pool_.waitForDone();
}

void LineLoader::Wait()
{
    pool_.waitForDone();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void LineLoader::WaitForCoarse()
{
    if (running_ && coarseDone_.valid())
        coarseDone_.wait();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}
