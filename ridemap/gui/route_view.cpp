#include "ridemap/gui/route_view.h"

#include <algorithm>

RouteView::RouteView(const RouteIndex& routes, const RideCatalogue& catalogue, QObject* parent)
    : QObject(parent), routes_(routes), catalogue_(catalogue)
{
    ApplyMask();
}

const CatalogueFacts& RouteView::Facts() const
{
    if (!facts_)
        facts_ = std::make_shared<CatalogueFacts>(catalogue_);
    return *facts_;
}

void RouteView::SetFilter(const RideFilter& filter)
{
    filter_ = filter;
    RoutePredicate matches;
    if (filter_.IsSet()) {
        Facts();
        // The matcher keeps the facts alive and folds the texts once.
        auto matcher = std::make_shared<const RideMatcher>(*facts_, filter_);
        matches = [facts = facts_, matcher](const RouteEntry& route) { return (*matcher)(route.code, route.length); };
    }
    predicate_ = std::move(matches);
    Changed();
}

void RouteView::SetPredicate(RoutePredicate matches)
{
    filter_ = RideFilter{};
    predicate_ = std::move(matches);
    Changed();
}

void RouteView::SetDensity(bool on)
{
    if (on == density_)
        return;
    density_ = on;
    emit DensityChanged();
    emit ShownChanged();
}

void RouteView::Changed()
{
    ApplyMask();
    emit FilterChanged();
    emit ShownChanged();
}

void RouteView::RoutesReread()
{
    ApplyMask();
    emit ShownChanged();
}

void RouteView::ApplyMask()
{
    const RouteTable& table = routes_.Table();
    statistics_.reset();
    shown_.clear();
    shownCount_ = table.size();
    if (!predicate_)
        return;
    shown_.resize(table.size());
    for (size_t i = 0; i < table.size(); ++i)
        shown_[i] = predicate_(table[i]) ? 1 : 0;
    shownCount_ = static_cast<size_t>(std::count(shown_.begin(), shown_.end(), 1));
}

const RideStatistics& RouteView::Statistics() const
{
    if (!statistics_)
        statistics_ = ComputeStatistics(routes_.Table(), Facts(), shown_);
    return *statistics_;
}
