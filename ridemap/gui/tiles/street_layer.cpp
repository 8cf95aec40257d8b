#include "ridemap/gui/tiles/street_layer.h"

#include "common/geodesy.h"
#include "ridemap/core/web_mercator.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One latitude for the choice of zoom everywhere on the map, so that map
// tiles drawn apart take the same street tiles: the region's middle.
double ChoiceLatitude()
{
    return LatOfMapY(kBitmapHeight / 2.0);
}

// A held street tile and where it lies, for the sampling loop.
struct Sampled {
    const QRgb* bits = nullptr;
    int width = 0;
    int height = 0;
    qsizetype stride = 0;  // in pixels
    double factor = 1;     // image pixels per tile pixel
};

QRgb Mix(QRgb a, QRgb b, int t)  // t of 256 towards b
{
    const quint32 rbA = a & 0x00FF00FF, gaA = (a >> 8) & 0x00FF00FF;
    const quint32 rbB = b & 0x00FF00FF, gaB = (b >> 8) & 0x00FF00FF;
    const quint32 rb = ((rbA * (256 - t) + rbB * t) >> 8) & 0x00FF00FF;
    const quint32 ga = ((gaA * (256 - t) + gaB * t) >> 8) & 0x00FF00FF;
    return rb | (ga << 8);
}

// Bilinear, clamped to the tile's own pixels at its edges.
QRgb Sample(const Sampled& s, double u, double v)
{
    u = u * s.factor - 0.5;
    v = v * s.factor - 0.5;
    const double fu = std::floor(u), fv = std::floor(v);
    const int x0 = std::clamp(static_cast<int>(fu), 0, s.width - 1), x1 = std::min(x0 + 1, s.width - 1);
    const int y0 = std::clamp(static_cast<int>(fv), 0, s.height - 1), y1 = std::min(y0 + 1, s.height - 1);
    const int tu = std::clamp(static_cast<int>((u - fu) * 256), 0, 256);
    const int tv = std::clamp(static_cast<int>((v - fv) * 256), 0, 256);
    const QRgb* r0 = s.bits + y0 * s.stride;
    const QRgb* r1 = s.bits + y1 * s.stride;
    const int ux = fu < 0 ? 0 : tu, vy = fv < 0 ? 0 : tv;
    return Mix(Mix(r0[x0], r0[x1], ux), Mix(r1[x0], r1[x1], ux), vy);
}

}  // namespace

StreetLayer::StreetLayer(TileSource source, TileFetchOptions options, bool fetch, QObject* parent)
    : QObject(parent), source_(std::move(source))
{
    changedTimer_.setSingleShot(true);
    connect(&changedTimer_, &QTimer::timeout, this, &StreetLayer::changed);
    if (!fetch)
        return;
    fetcher_ = std::make_unique<TileFetcher>(source_, std::move(options));
    connect(fetcher_.get(), &TileFetcher::tileReady, this, &StreetLayer::InsertTile);
    connect(fetcher_.get(), &TileFetcher::tileFailed, this, &StreetLayer::TileFailed);
    connect(fetcher_.get(), &TileFetcher::noteChanged, this, &StreetLayer::noteChanged);
}

// The fetcher's thread stops first, whatever the members' order.
StreetLayer::~StreetLayer() { fetcher_.reset(); }

std::optional<int> StreetLayer::ZoomAt(double scale) const
{
    return ChooseTileZoom(scale, ChoiceLatitude(), source_.tileSize, {source_.minZoom, source_.maxZoom});
}

void StreetLayer::Want(const MapViewport& view, double ratio)
{
    QList<TileAddress> wanted;
    if (const std::optional<int> z = ZoomAt(view.Zoom() * ratio)) {
        const MapPoint min{std::max(0.0, view.VisibleMin().x), std::max(0.0, view.VisibleMin().y)};
        const MapPoint max{std::min<double>(kBitmapWidth, view.VisibleMax().x),
                           std::min<double>(kBitmapHeight, view.VisibleMax().y)};
        const TileRange range = TilesCovering(min, max, *z, source_.tileSize);
        const WorldPixel mid = WorldPixelOfMapCorner(view.Centre(), *z, source_.tileSize);
        for (int y = range.y0; y <= range.y1; ++y)
            for (int x = range.x0; x <= range.x1; ++x)
                wanted.append({*z, x, y});
        const double ts = source_.tileSize;
        std::stable_sort(wanted.begin(), wanted.end(), [&](const TileAddress& a, const TileAddress& b) {
            return std::hypot(a.x + 0.5 - mid.x / ts, a.y + 0.5 - mid.y / ts) <
                   std::hypot(b.x + 0.5 - mid.x / ts, b.y + 0.5 - mid.y / ts);
        });
    }
    {
        std::lock_guard lock(mutex_);
        for (const TileAddress& a : std::as_const(wanted)) {
            if (held_.contains(a))
                used_[a] = ++useClock_;
        }
        wanted_ = wanted;
    }
    // Every paint asks; the fetcher hears only of a new view. It knows
    // what it has handed over, and keeps revalidating tiles shown stale.
    if (fetcher_ && wanted != asked_) {
        asked_ = wanted;
        fetcher_->Want(wanted);
    }
}

bool StreetLayer::Settled() const
{
    // Tiles that came in and are not yet in the map's tiles count as pending.
    if (changedTimer_.isActive())
        return false;
    std::lock_guard lock(mutex_);
    return std::all_of(wanted_.begin(), wanted_.end(),
                       [&](const TileAddress& a) { return held_.contains(a) || failed_.contains(a); });
}

QString StreetLayer::Note() const
{
    return fetcher_ ? fetcher_->Note() : QString();
}

void StreetLayer::InsertTile(TileAddress address, const QImage& image)
{
    if (image.isNull())
        return;
    {
        std::lock_guard lock(mutex_);
        held_.insert(address, image.format() == QImage::Format_ARGB32_Premultiplied
                                  ? image
                                  : image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        used_[address] = ++useClock_;
        failed_.remove(address);
        // The least recently wanted go, never one the view wants now.
        while (held_.size() > kHeldTiles) {
            auto oldest = used_.end();
            for (auto it = used_.begin(); it != used_.end(); ++it) {
                if (!wanted_.contains(it.key()) && (oldest == used_.end() || it.value() < oldest.value()))
                    oldest = it;
            }
            if (oldest == used_.end())
                break;
            held_.remove(oldest.key());
            used_.erase(oldest);
        }
    }
    ScheduleChanged();
}

void StreetLayer::TileFailed(TileAddress address)
{
    {
        std::lock_guard lock(mutex_);
        failed_.insert(address);
    }
    ScheduleChanged();
}

// Every change redraws all of the view's map tiles: while tiles still come
// in, at most one redraw per interval; once the view has all it asked for,
// at once.
void StreetLayer::ScheduleChanged()
{
    bool complete = false;
    {
        std::lock_guard lock(mutex_);
        complete = std::all_of(wanted_.begin(), wanted_.end(),
                               [&](const TileAddress& a) { return held_.contains(a) || failed_.contains(a); });
    }
    if (complete)
        changedTimer_.start(0);
    else if (!changedTimer_.isActive())
        changedTimer_.start(kChangedIntervalMs);
}

QImage StreetLayer::Held(const TileAddress& address) const
{
    auto found = held_.find(address);
    return found == held_.end() ? QImage() : *found;
}

bool StreetLayer::Render(QPainter& painter, double scale) const
{
    const std::optional<int> zoom = ZoomAt(scale);
    if (!zoom)
        return true;
    const int z = *zoom, ts = source_.tileSize;
    const int width = painter.device()->width(), height = painter.device()->height();
    // Device pixel centre -> map corner point -> world pixel, per column and per row.
    const QTransform toMap = painter.transform().inverted();
    std::vector<double> worldX(width), worldY(height);
    for (int c = 0; c < width; ++c) {
        const double mapX = toMap.map(QPointF(c + 0.5, 0)).x();
        worldX[c] = WorldPixelOfMapCorner({mapX, 0}, z, ts).x;
    }
    for (int r = 0; r < height; ++r) {
        const double mapY = toMap.map(QPointF(0, r + 0.5)).y();
        worldY[r] = WorldPixelOfMapCorner({0, mapY}, z, ts).y;
    }
    // The tiles this map tile touches, at the zoom and the stand-in zooms.
    const int side = 1 << z;
    const int tx0 = std::clamp(static_cast<int>(std::floor(worldX.front() / ts)), 0, side - 1);
    const int tx1 = std::clamp(static_cast<int>(std::floor(worldX.back() / ts)), 0, side - 1);
    const int ty0 = std::clamp(static_cast<int>(std::floor(worldY.front() / ts)), 0, side - 1);
    const int ty1 = std::clamp(static_cast<int>(std::floor(worldY.back() / ts)), 0, side - 1);
    QHash<TileAddress, QImage> images;
    bool whole = true;
    {
        std::lock_guard lock(mutex_);
        for (int ty = ty0; ty <= ty1; ++ty) {
            for (int tx = tx0; tx <= tx1; ++tx) {
                const QImage image = Held({z, tx, ty});
                if (!image.isNull()) {
                    images.insert({z, tx, ty}, image);
                    continue;
                }
                whole = false;
                for (int up = 1; up <= kStandInZooms && z - up >= source_.minZoom; ++up) {
                    const TileAddress coarse{z - up, tx >> up, ty >> up};
                    const QImage standIn = Held(coarse);
                    if (!standIn.isNull()) {
                        images.insert(coarse, standIn);
                        break;
                    }
                }
            }
        }
    }
    if (images.isEmpty())
        return whole;
    QHash<TileAddress, Sampled> sources;
    for (auto it = images.cbegin(); it != images.cend(); ++it) {
        const QImage& image = it.value();
        sources.insert(it.key(), {reinterpret_cast<const QRgb*>(image.constBits()), image.width(), image.height(),
                                  image.bytesPerLine() / 4, static_cast<double>(image.width()) / ts});
    }
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    for (int r = 0; r < height; ++r) {
        QRgb* row = reinterpret_cast<QRgb*>(picture.scanLine(r));
        const double wy = worldY[r];
        if (wy < 0 || wy >= static_cast<double>(side) * ts)
            continue;
        const int ty = static_cast<int>(wy / ts);
        for (int c = 0; c < width; ++c) {
            const double wx = worldX[c];
            if (wx < 0 || wx >= static_cast<double>(side) * ts)
                continue;
            const int tx = static_cast<int>(wx / ts);
            for (int up = 0; up <= kStandInZooms; ++up) {
                auto found = sources.constFind({z - up, tx >> up, ty >> up});
                if (found == sources.cend())
                    continue;
                const double f = std::ldexp(1.0, -up);
                row[c] = Sample(*found, wx * f - (tx >> up) * ts, wy * f - (ty >> up) * ts);
                break;
            }
        }
    }
    painter.save();
    painter.resetTransform();
    painter.drawImage(0, 0, picture);
    painter.restore();
    return whole;
}
