// The main window's search field and the view of a whole ride: a town
// found is shown at zoom 8, a ride found is selected as a click on it alone
// would select it (its colour, details and buttons) and its line fitted
// into the view, with a margin, at the closest zoom step that holds it.
#include "ridemap/gui/Unit1.h"

#include "ridemap/core/region_towns.h"
#include "ridemap/core/region_vectors.h"
#include "ridemap/core/route_fit.h"
#include "ridemap/gui/find_field.h"

#include <QPushButton>

#include <filesystem>

namespace {

// The zoom a town is shown at.
constexpr double kTownZoom = 8;

}  // namespace

std::vector<uint16_t> TForm1::ShownCodes() const
{
    std::vector<uint16_t> codes;
    const RouteTable& table = routes_.Table();
    const std::vector<uint8_t>& shown = shownRoutes_.Shown();
    for (size_t i = 0; i < table.size(); ++i)
        if (!shownRoutes_.Active() || (i < shown.size() && shown[i] != 0))
            codes.push_back(table[i].code);
    return codes;
}

void TForm1::OpenFind()
{
    if (Find1 == nullptr)
        return;
    if (!towns_) {
        towns_.emplace();
        // Without the region's vectors the search offers rides only.
        std::error_code missing;
        if (std::filesystem::is_regular_file(kRegionVectorsName, missing)) {
            try {
                *towns_ = RegionTowns(ReadRegionVectors(kRegionVectorsName));
            } catch (const std::exception&) {
            }
        }
    }
    search_ = std::make_shared<const PlaceSearch>(*towns_, catalogue_, ShownCodes());
    Find1->Open();
}

void TForm1::ShowFound(const FoundPlace& place)
{
    if (place.kind == FoundKind::Town)
        ShowMapAt(scene_.Viewport().StepNearest(kTownZoom), place.at);
    else
        SelectRide(place.code);
}

bool TForm1::SelectRide(uint16_t code)
{
    bool selected = false;
    RunHandler([&] {
        HideProfile();
        ShowRideButtons(false);
        list_->HideScrollBar();
        pictures_.EnsureMap();
        surface_ = pictures_.PlainMap();
        EnsureRoutes();
        if (!routes_.Find(code)) {
            // Gone with a new ridemap.dat: as a click on an empty place.
            view_ = View::AllRoutes;
            Redraw();
            return;
        }
        list_->SetHits({code});
        SelectRow(0);
        selected = true;
    });
    if (selected)
        ShowWholeRide();
    return selected;
}

bool TForm1::ShowWholeRide()
{
    if (view_ != View::Selected || selectedCode_ == 0)
        return false;
    const std::optional<MapBox> box = RouteBox(routes_, selectedCode_);
    if (!box)
        return false;
    const FittedView fit = FitBox(*box, scene_.Viewport());
    ShowMapAt(fit.step, fit.centre);
    return true;
}
