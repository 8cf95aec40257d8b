#include "ridemap/gui/map_pictures.h"

#include "ridemap/core/colour_table.h"
#include "ridemap/gui/density_picture.h"
#include "ridemap/gui/map_scene.h"
#include "ridemap/gui/route_view.h"

namespace {

constexpr char kMapFile[] = "klgreg.bmp";

}  // namespace

MapPictures::MapPictures(DrawingSurface& surface, const RouteIndex& routes, const RouteView& view)
    : surface_(surface), routes_(routes), view_(view)
{
}

void MapPictures::EnsureMap()
{
    const std::optional<FileStamp> stamp = StampOfFile(kMapFile);
    if (stamp && stamp == mapStamp_)
        return;
    mapStamp_.reset();
    DropAll();
    surface_.LoadMap(kMapFile);
    plainMap_ = surface_;
    mapStamp_ = stamp;
    if (scene_)
        scene_->SetBitmap(plainMap_.Image());
}

void MapPictures::SetCloser(MapScene* scene, int windowWidth, int windowHeight)
{
    scene_ = scene;
    if (scene_) {
        clear_ = plainMap_;
        clear_.ReplaceWithClear(windowWidth, windowHeight);
        scene_->SetBitmap(plainMap_.Image());
    }
}

const DrawingSurface& MapPictures::PlainMap()
{
    if (!scene_) {
        if (standby_)
            standby_->SetBase(MapBase::Plain, {});
        return plainMap_;
    }
    scene_->SetBase(MapBase::Plain, {});
    return Clear();
}

const DrawingSurface& MapPictures::Clear()
{
    surface_ = clear_;
    return clear_;
}

void MapPictures::DrawRoute(uint16_t code, Colour colour)
{
    if (scene_)
        scene_->AddHighlight(code, colour);
    else
        routes_.DrawRoute(code, colour, surface_);
}

MapPictures::Pictures& MapPictures::Current() { return view_.Active() ? filtered_ : unfiltered_; }

MapBase MapPictures::BaseNow(bool light)
{
    // The density colours' scale: the counts of the whole map at zoom 1.
    if (view_.Density()) {
        (scene_ ? scene_ : standby_)->SetDensityMax(Counts(Current()).MaxCount());
        return MapBase::Density;
    }
    return !view_.AnyShown() ? MapBase::Plain : light ? MapBase::LightRoutes : MapBase::AllRoutes;
}

const DrawingSurface& MapPictures::Picture(bool light)
{
    Pictures& pictures = Current();
    const std::vector<uint8_t>& shown = view_.Shown();
    if (scene_) {
        scene_->SetBase(BaseNow(light), shown);
        return Clear();
    }
    if (standby_)
        standby_->SetBase(BaseNow(light), shown);
    if (view_.Density()) {
        if (!pictures.density) {
            const RouteDensity& counts = Counts(pictures);
            surface_ = plainMap_;
            surface_.ReplaceImage(DensityPicture(plainMap_.Image(), counts));
            pictures.density = surface_;
        }
        return *pictures.density;
    }
    std::optional<DrawingSurface>& picture = light ? pictures.light : pictures.all;
    if (!picture) {
        surface_ = plainMap_;
        if (view_.AnyShown())
            routes_.DrawAll(surface_, light ? kLightRoutesColour : kAllRoutesColour,
                            light ? kLightRoutesPenWidth : kAllRoutesPenWidth, shown);
        picture = surface_;
    }
    return *picture;
}

const RouteDensity& MapPictures::Counts(Pictures& pictures)
{
    if (!pictures.counts) {
        auto counts = std::make_shared<RouteDensity>();
        if (view_.AnyShown())
            counts->Count(routes_, view_.Shown(), plainMap_.Image().width(), plainMap_.Image().height());
        pictures.counts = std::move(counts);
    }
    return *pictures.counts;
}

const RouteDensity& MapPictures::Density() const
{
    static const RouteDensity kNone;
    const Pictures& pictures = view_.Active() ? filtered_ : unfiltered_;
    return pictures.counts ? *pictures.counts : kNone;
}
