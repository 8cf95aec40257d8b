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

std::shared_ptr<const LineIndex> ReadFineLines(const RouteIndex& routes, const LineIndex& coarse,
                                               const std::atomic<bool>& stop)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(kRouteGeoPackageName, error))
        return nullptr;
    try {
        RouteLines lines = [&] {
            const StoredRouteLines stored = ReadRouteLines(kRouteGeoPackageName, &stop);
            return stop ? RouteLines() : LinesOfGeoPackage(stored, routes.Table());
        }();
        if (stop)
            return nullptr;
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

struct LineLoader::Run {
    std::atomic<bool> stop{false};
    std::stop_source levels;
};

LineLoader::LineLoader(QObject* parent) : QObject(parent)
{
    // Two threads: a new run starts at once beside a stopped one that is
    // still finishing its step.
    pool_.setMaxThreadCount(2);
}

LineLoader::~LineLoader() { Stop(); }

void LineLoader::StopRun()
{
    if (run_) {
        run_->stop = true;
        run_->levels.request_stop();
    }
    run_.reset();
    ++epoch_;
    running_ = false;
}

void LineLoader::Start(std::shared_ptr<const RouteIndex> routes, bool readRegion)
{
    StopRun();
    const uint64_t epoch = epoch_;
    running_ = true;
    auto run = std::make_shared<Run>();
    run_ = run;
    auto coarseDone = std::make_shared<std::promise<void>>();
    coarseDone_ = coarseDone->get_future().share();
    // The job holds its snapshot and its stop flag, and posts its results
    // to this object, which outlives it (the destructor waits for the
    // pool) and checks on the GUI thread that they are still wanted. A job
    // dropped from the queue breaks its promise, which ends a wait too.
    pool_.start([this, run, routes = std::move(routes), readRegion, epoch, coarseDone] {
        const auto hand = [this, epoch](auto deliver) {
            QMetaObject::invokeMethod(
                this,
                [this, epoch, deliver = std::move(deliver)] {
                    if (epoch == epoch_)
                        deliver();
                },
                Qt::QueuedConnection);
        };
        if (run->stop)
            return;
        auto coarse = std::make_shared<const LineIndex>(LinesOfDatabase(*routes));
        hand([this, coarse] { emit coarseRead(coarse); });
        coarseDone->set_value();
        if (run->stop)
            return;
        if (readRegion) {
            auto region = ReadRegion();
            hand([this, region] { emit regionRead(region); });
        }
        if (run->stop)
            return;
        auto fine = ReadFineLines(*routes, *coarse, run->stop);
        if (run->stop)
            return;
        hand([this, fine] { emit fineRead(fine); });
        // The full lines serve until their levels come.
        std::shared_ptr<const LineLevels> levels;
        if (fine)
            levels = std::make_shared<const LineLevels>(fine, run->levels.get_token());
        if (run->stop)
            return;
        hand([this, levels] {
            running_ = false;
            if (levels)
                emit levelsRead(levels);
        });
    });
}

void LineLoader::Stop()
{
    StopRun();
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
