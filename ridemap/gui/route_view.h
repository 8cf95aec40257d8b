#pragma once
// Which routes the viewer shows: the one filter of the map, its clicks, the
// density view and the statistics. The filter window edits it and mirrors
// it; the main window draws what it shows. A filter is either a RideFilter,
// the criteria a user sets, or for a program of its own (tests, benchmarks)
// any predicate on the route table's entries; either gives one mask of the
// shown routes, which everything reads.
#include "ridemap/core/ride_filter.h"
#include "ridemap/core/ride_statistics.h"
#include "ridemap/core/route_index.h"
#include "ridemap/core/viewer_catalogue.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class RouteView : public QObject {
    Q_OBJECT
public:
    // Both must outlive the view; the catalogue is read before the view is
    // first asked about it and stays as it is.
    RouteView(const RouteIndex& routes, const RideCatalogue& catalogue, QObject* parent = nullptr);

    const RideFilter& Filter() const { return filter_; }
    // Shows the routes that the criteria let through; no criterion set is
    // the default view.
    void SetFilter(const RideFilter& filter);
    using RoutePredicate = std::function<bool(const RouteEntry& route)>;
    // Shows the routes that the predicate lets through; it sees each entry
    // of the route table and is asked again whenever ridemap.dat is read
    // anew. An empty predicate is the default view.
    void SetPredicate(RoutePredicate matches);
    void SetDensity(bool on);
    bool Density() const { return density_; }

    bool Active() const { return static_cast<bool>(predicate_); }
    // By route table entry; empty without a filter, which shows every route.
    const std::vector<uint8_t>& Shown() const { return shown_; }
    // Whether any route is drawn: a filter that lets none through leaves a
    // mask of zeros, and an empty mask means all.
    bool AnyShown() const { return !predicate_ || !shown_.empty(); }
    size_t ShownCount() const { return shownCount_; }
    size_t RouteCount() const { return routes_.Table().size(); }

    // The catalogue's facts, taken on first use.
    const CatalogueFacts& Facts() const;
    // The statistics of the shown routes, computed when first asked after a change.
    const RideStatistics& Statistics() const;

    // The routes were read anew: the mask is made again.
    void RoutesReread();

signals:
    // The filter or the density view was set: the map must be drawn again.
    void FilterChanged();
    // The density view was turned on or off.
    void DensityChanged();
    // What is shown changed, also after the routes were read anew.
    void ShownChanged();

private:
    void ApplyMask();
    void Changed();

    const RouteIndex& routes_;
    const RideCatalogue& catalogue_;
    mutable std::shared_ptr<const CatalogueFacts> facts_;
    RideFilter filter_;
    RoutePredicate predicate_;
    std::vector<uint8_t> shown_;
    size_t shownCount_ = 0;
    bool density_ = false;
    mutable std::optional<RideStatistics> statistics_;
};
