#pragma once
// Reads what the closer views draw, on a thread of its own: the database's
// lines (from a snapshot of the route database, so that the window may read
// its file again meanwhile), the region's vectors (klgreg.gpkg, once) and
// the full-precision lines of ridemap.gpkg, in that order, each handed over
// on the GUI thread as soon as it is read; then it builds the full lines'
// levels of detail and hands them over too. A new start makes what an older
// one still hands over stale: it is dropped, and a build under way stops.
#include "ridemap/core/line_index.h"
#include "ridemap/core/line_levels.h"
#include "ridemap/core/route_index.h"

#include <QObject>
#include <QThreadPool>

#include <future>
#include <memory>
#include <stop_token>

class RegionPainter;

// The region's vectors beside its bitmap.
constexpr char kRegionVectorsName[] = "klgreg.gpkg";

class LineLoader : public QObject {
    Q_OBJECT
public:
    explicit LineLoader(QObject* parent = nullptr);
    // Stops first: waits for the reading under way, whose results then die
    // with the object.
    ~LineLoader() override;

    // Starts reading for the routes; the region's vectors too when asked.
    void Start(std::shared_ptr<const RouteIndex> routes, bool readRegion);
    bool Running() const { return running_; }
    // Drops what the reading under way would hand over and waits for it.
    void Stop();
    // Waits for the reading under way and hands over what it read.
    void Wait();
    // Waits until the database's lines are handed over (or nothing runs).
    void WaitForCoarse();

signals:
    void coarseRead(std::shared_ptr<const LineIndex> lines);
    void regionRead(std::shared_ptr<const RegionPainter> region);
    // Null when the file is missing or unreadable.
    void fineRead(std::shared_ptr<const LineIndex> lines);
    // The levels of the lines of the last fineRead (none without them).
    void levelsRead(std::shared_ptr<const LineLevels> levels);

private:
    QThreadPool pool_;
    uint64_t epoch_ = 0;
    bool running_ = false;
    std::shared_future<void> coarseDone_;
    std::stop_source stop_;
};
