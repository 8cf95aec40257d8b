#pragma once
// Reads what the closer views draw, on threads of its own: the database's
// lines (from a snapshot of the route database, so that the window may read
// its file again meanwhile), the region's vectors (klgreg.gpkg, once) and
// the full-precision lines of ridemap.gpkg, in that order, each handed over
// on the GUI thread as soon as it is read; then it builds the full lines'
// levels of detail and hands them over too.
//
// Each start is a run of its own with a stop flag. A new start stops the
// run before it, which gives up at its next step (between two rides of
// ridemap.gpkg at the latest, or within its build of levels) and hands
// over nothing more; the new run does not queue behind it, so the
// database's lines, which the hit test may wait for, never wait for an old
// reading of the whole GeoPackage. The destructor stops the run and waits
// for its thread, first thing.
#include "ridemap/core/line_index.h"
#include "ridemap/core/line_levels.h"
#include "ridemap/core/route_index.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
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
    ~LineLoader() override;

    // Starts reading for the routes (a snapshot that the run keeps to
    // itself); the region's vectors too when asked.
    void Start(std::shared_ptr<const RouteIndex> routes, bool readRegion);
    bool Running() const { return running_; }
    // Stops the run under way, drops what it would hand over and waits for
    // its thread.
    void Stop();
    // Waits for the run under way and hands over what it read.
    void Wait();
    // Waits until the database's lines are handed over (or nothing runs):
    // never for the region or the GeoPackage.
    void WaitForCoarse();

signals:
    void coarseRead(std::shared_ptr<const LineIndex> lines);
    void regionRead(std::shared_ptr<const RegionPainter> region);
    // Null when the file is missing or unreadable.
    void fineRead(std::shared_ptr<const LineIndex> lines);
    // The levels of the lines of the last fineRead (none without them).
    void levelsRead(std::shared_ptr<const LineLevels> levels);

private:
    struct Run;
    void StopRun();

    QThreadPool pool_;
    uint64_t epoch_ = 0;
    bool running_ = false;
    std::shared_ptr<Run> run_;
    std::shared_future<void> coarseDone_;
};
