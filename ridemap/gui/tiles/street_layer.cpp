#include "ridemap/gui/tiles/street_layer.h"

#include "common/geodesy.h"
#include "ridemap/core/web_mercator.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <utility>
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
    int up = 0;            // zooms above the one drawn
    bool opaque = false;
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
    connect(&changedTimer_, &QTimer::timeout, this, [this] { emit changedIn(std::exchange(arrivals_, {})); });
    readingTimer_.setSingleShot(true);
    connect(&readingTimer_, &QTimer::timeout, this, [this] { changedTimer_.start(0); });
    if (!fetch)
        return;
    fetcher_ = std::make_unique<TileFetcher>(source_, std::move(options));
    connect(fetcher_.get(), &TileFetcher::tileReady, this, &StreetLayer::InsertTile);
    connect(fetcher_.get(), &TileFetcher::tileFailed, this, &StreetLayer::TileFailed);
    connect(fetcher_.get(), &TileFetcher::tileNotOnDisk, this, &StreetLayer::TileNotOnDisk);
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
        notOnDisk_.intersect(QSet<TileAddress>(wanted.begin(), wanted.end()));
    }
    // Every paint asks; the fetcher hears only of a new view. It knows
    // what it has handed over, and keeps revalidating tiles shown stale.
    if (fetcher_ && wanted != asked_) {
        asked_ = wanted;
        fetcher_->Want(wanted);
        readingUntil_ = QDeadlineTimer(kDiskWaitMs);
        readingTimer_.start(kDiskWaitMs);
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

bool StreetLayer::ReadingDisk() const
{
    std::lock_guard lock(mutex_);
    return ReadingDiskLocked();
}

bool StreetLayer::ReadingDiskLocked() const
{
    if (!fetcher_ || readingUntil_.hasExpired())
        return false;
    return std::any_of(wanted_.begin(), wanted_.end(), [&](const TileAddress& a) {
        return !held_.contains(a) && !failed_.contains(a) && !notOnDisk_.contains(a);
    });
}

void StreetLayer::TileNotOnDisk(TileAddress address)
{
    {
        std::lock_guard lock(mutex_);
        notOnDisk_.insert(address);
    }
    ScheduleChanged();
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
        // Opaque tiles come as RGB32 (alpha 255 throughout, the same bytes
        // as premultiplied), which tells that they hide the region.
        const bool usable = image.format() == QImage::Format_ARGB32_Premultiplied ||
                            image.format() == QImage::Format_RGB32;
        held_.insert(address, usable ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        used_[address] = ++useClock_;
        failed_.remove(address);
        arrivals_.append({MapAreaOf(address), address.z});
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

// While tiles still come in, at most one report per frame; once the view
// has all it asked for, at once.
void StreetLayer::ScheduleChanged()
{
    bool complete = false;
    bool readDisk = false;
    {
        std::lock_guard lock(mutex_);
        complete = std::all_of(wanted_.begin(), wanted_.end(),
                               [&](const TileAddress& a) { return held_.contains(a) || failed_.contains(a); });
        readDisk = readingTimer_.isActive() && !ReadingDiskLocked();
    }
    // The end of the disk reads lets the map tiles beneath be drawn.
    if (readDisk)
        readingTimer_.stop();
    if (complete || readDisk)
        changedTimer_.start(0);
    else if (!changedTimer_.isActive())
        changedTimer_.start(kChangedIntervalMs);
}

QRectF StreetLayer::MapAreaOf(const TileAddress& address) const
{
    const int ts = source_.tileSize;
    const MapPoint a = MapCornerOfWorldPixel({double(address.x) * ts, double(address.y) * ts}, address.z, ts);
    const MapPoint b = MapCornerOfWorldPixel({double(address.x + 1) * ts, double(address.y + 1) * ts}, address.z, ts);
    return QRectF(QPointF(std::min(a.x, b.x), std::min(a.y, b.y)), QPointF(std::max(a.x, b.x), std::max(a.y, b.y)));
}

bool StreetLayer::Redraws(const QList<Arrival>& arrivals, const QRectF& mapRect, double scale) const
{
    const std::optional<int> z = ZoomAt(scale);
    if (!z)
        return false;
    // A tile draws its own zoom's street tiles, or coarser ones standing in.
    return std::any_of(arrivals.begin(), arrivals.end(), [&](const Arrival& a) {
        return a.z <= *z && a.z >= *z - kStandInZooms && a.mapArea.intersects(mapRect);
    });
}

QImage StreetLayer::Held(const TileAddress& address) const
{
    auto found = held_.find(address);
    return found == held_.end() ? QImage() : *found;
}

StreetLayer::Warped StreetLayer::Warp(const QTransform& toDevice, QSize size, double scale) const
{
    Warped out;
    const std::optional<int> zoom = ZoomAt(scale);
    if (!zoom)
        return out;
    const int z = *zoom, ts = source_.tileSize;
    const int width = size.width(), height = size.height();
    // Device pixel centre -> map corner point -> world pixel, per column and per row.
    const QTransform toMap = toDevice.inverted();
    std::vector<double> worldX(width), worldY(height);
    for (int c = 0; c < width; ++c) {
        const double mapX = toMap.map(QPointF(c + 0.5, 0)).x();
        worldX[c] = WorldPixelOfMapCorner({mapX, 0}, z, ts).x;
    }
    for (int r = 0; r < height; ++r) {
        const double mapY = toMap.map(QPointF(0, r + 0.5)).y();
        worldY[r] = WorldPixelOfMapCorner({0, mapY}, z, ts).y;
    }
    // The tiles this map tile touches, each with the held tile that draws
    // it: its own, else the nearest coarser one.
    const int side = 1 << z;
    const double worldSide = static_cast<double>(side) * ts;
    const int tx0 = std::clamp(static_cast<int>(std::floor(worldX.front() / ts)), 0, side - 1);
    const int tx1 = std::clamp(static_cast<int>(std::floor(worldX.back() / ts)), 0, side - 1);
    const int ty0 = std::clamp(static_cast<int>(std::floor(worldY.front() / ts)), 0, side - 1);
    const int ty1 = std::clamp(static_cast<int>(std::floor(worldY.back() / ts)), 0, side - 1);
    const int columns = tx1 - tx0 + 1, rows = ty1 - ty0 + 1;
    std::vector<QImage> images;  // kept alive while sampled
    images.reserve(static_cast<size_t>(columns) * rows);
    std::vector<Sampled> cells(static_cast<size_t>(columns) * rows);
    out.whole = true;
    bool any = false;
    {
        std::lock_guard lock(mutex_);
        for (int ty = ty0; ty <= ty1; ++ty) {
            for (int tx = tx0; tx <= tx1; ++tx) {
                Sampled& cell = cells[static_cast<size_t>(ty - ty0) * columns + (tx - tx0)];
                for (int up = 0; up <= kStandInZooms && z - up >= source_.minZoom; ++up) {
                    const QImage image = Held({z - up, tx >> up, ty >> up});
                    if (image.isNull())
                        continue;
                    images.push_back(image);
                    cell = {reinterpret_cast<const QRgb*>(image.constBits()), image.width(), image.height(),
                            image.bytesPerLine() / 4, static_cast<double>(image.width()) / ts};
                    cell.up = up;
                    cell.opaque = image.format() == QImage::Format_RGB32;
                    any = true;
                    break;
                }
                if (cell.up != 0 || cell.bits == nullptr)
                    out.whole = false;
            }
        }
    }
    if (!any)
        return out;
    // Per column, which cell; per row the same.
    std::vector<int> cellX(width), cellY(height);
    for (int c = 0; c < width; ++c)
        cellX[c] = worldX[c] < 0 || worldX[c] >= worldSide ? -1 : static_cast<int>(worldX[c] / ts) - tx0;
    for (int r = 0; r < height; ++r)
        cellY[r] = worldY[r] < 0 || worldY[r] >= worldSide ? -1 : static_cast<int>(worldY[r] / ts) - ty0;
    // Where the tiles of the zoom itself are sampled, per column and per
    // row, worked out once for the common picture size: the same numbers
    // as Sample's.
    const Sampled* typical = nullptr;
    for (const Sampled& cell : cells) {
        if (cell.bits != nullptr && cell.up == 0) {
            typical = &cell;
            break;
        }
    }
    struct Axis {
        int i0 = 0, i1 = 0, t = 0;
    };
    auto axisOf = [](double at, double factor, int size) {
        const double u = at * factor - 0.5;
        const double fu = std::floor(u);
        Axis axis;
        axis.i0 = std::clamp(static_cast<int>(fu), 0, size - 1);
        axis.i1 = std::min(axis.i0 + 1, size - 1);
        axis.t = fu < 0 ? 0 : std::clamp(static_cast<int>((u - fu) * 256), 0, 256);
        return axis;
    };
    std::vector<Axis> along(typical ? width : 0), down(typical ? height : 0);
    for (int c = 0; typical && c < width; ++c) {
        if (cellX[c] >= 0)
            along[c] = axisOf(worldX[c] - (cellX[c] + tx0) * static_cast<double>(ts), typical->factor, typical->width);
    }
    for (int r = 0; typical && r < height; ++r) {
        if (cellY[r] >= 0)
            down[r] = axisOf(worldY[r] - (cellY[r] + ty0) * static_cast<double>(ts), typical->factor, typical->height);
    }
    out.picture = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    out.picture.fill(Qt::transparent);
    for (int r = 0; r < height; ++r) {
        QRgb* row = reinterpret_cast<QRgb*>(out.picture.scanLine(r));
        const int cy = cellY[r];
        if (cy < 0 || cy >= rows)
            continue;
        const Sampled* rowCells = &cells[static_cast<size_t>(cy) * columns];
        const double wy = worldY[r];
        for (int c = 0; c < width; ++c) {
            const int cx = cellX[c];
            const Sampled* cell = cx < 0 || cx >= columns ? nullptr : &rowCells[cx];
            if (cell == nullptr || cell->bits == nullptr)
                continue;
            if (cell->up == 0 && cell->width == typical->width && cell->height == typical->height &&
                cell->factor == typical->factor) {
                const Axis& a = along[c];
                const Axis& d = down[r];
                const QRgb* r0 = cell->bits + d.i0 * cell->stride;
                const QRgb* r1 = cell->bits + d.i1 * cell->stride;
                row[c] = Mix(Mix(r0[a.i0], r0[a.i1], a.t), Mix(r1[a.i0], r1[a.i1], a.t), d.t);
                continue;
            }
            const int up = cell->up;
            const double f = std::ldexp(1.0, -up);
            const int tx = cx + tx0, ty = cy + ty0;
            row[c] = Sample(*cell, worldX[c] * f - (tx >> up) * ts, wy * f - (ty >> up) * ts);
        }
    }
    // The device pixels that opaque tiles cover: cells are runs of whole
    // columns and rows.
    QRegion covered;
    auto runOf = [](const std::vector<int>& cellAt, int cell) {
        const auto first = std::find(cellAt.begin(), cellAt.end(), cell);
        const auto last = std::find_if(first, cellAt.end(), [cell](int at) { return at != cell; });
        return std::pair<int, int>(static_cast<int>(first - cellAt.begin()), static_cast<int>(last - first));
    };
    for (int cy = 0; cy < rows; ++cy) {
        const auto [top, tall] = runOf(cellY, cy);
        for (int cx = 0; cx < columns && tall > 0; ++cx) {
            const Sampled& cell = cells[static_cast<size_t>(cy) * columns + cx];
            if (cell.bits == nullptr || !cell.opaque)
                continue;
            const auto [left, wide] = runOf(cellX, cx);
            if (wide > 0)
                covered += QRect(left, top, wide, tall);
        }
    }
    out.uncovered = QRegion(0, 0, width, height) - covered;
    out.covers = out.uncovered.isEmpty();
    return out;
}

bool StreetLayer::Render(QPainter& painter, double scale) const
{
    return RenderOver(painter, scale, nullptr);
}

bool StreetLayer::RenderOver(QPainter& painter, double scale, const std::function<void(QPainter&)>& beneath) const
{
    const Warped warped = Warp(painter.transform(), QSize(painter.device()->width(), painter.device()->height()), scale);
    // Opaque street tiles hide whatever lies beneath them: it is drawn
    // only where they leave room.
    if (beneath && !warped.covers) {
        painter.save();
        if (!warped.picture.isNull()) {
            const QTransform toDevice = painter.transform();
            painter.resetTransform();
            painter.setClipRegion(warped.uncovered, Qt::IntersectClip);
            painter.setTransform(toDevice);
        }
        beneath(painter);
        painter.restore();
    }
    if (!warped.picture.isNull()) {
        painter.save();
        painter.setClipRect(QRectF(0, 0, kBitmapWidth, kBitmapHeight));
        painter.resetTransform();
        painter.drawImage(0, 0, warped.picture);
        painter.restore();
    }
    return warped.whole || !ZoomAt(scale);
}
