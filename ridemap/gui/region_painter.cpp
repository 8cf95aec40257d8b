// Draws the region's vector layers into one tile of the zoomed map.
//
// The region's coordinates have whole numbers at pixel centres, the tiles'
// at pixel corners (bitmap pixel x covers x to x + 1), so the layers are
// drawn half a pixel down and right. The map area (the bitmap's rows 0 to
// 787) is filled with the sea's colour first, then the layers bottom to top:
//
// - Areas are rings filled by the even-odd rule (lakes are holes in the
//   land, islands holes in the lakes). A ring that only partly meets the
//   tile is first cut to the tile and a margin around it (Sutherland-Hodgman
//   against each side; under the even-odd rule the cut rings still fill
//   exactly the part of the area inside the rectangle), so that a tile deep
//   in a zoom never rasterises the region's whole shoreline.
// - Lines are kept as stretches of a few dozen points with their boxes; a
//   tile draws the stretches that meet it, joined where they follow each
//   other. A line kept to an area ("rivers only over land") is clipped to
//   that layer's area in the tile.
// - Lines are one window pixel wide at every zoom, as the bitmap's are at
//   zoom 1, and antialiased. Dashes are counted in window pixels too, along
//   each line from its start: every segment finds its place in the pattern
//   from its own distance along the line, so that tiles drawn apart dash a
//   line exactly alike across their common edge.
//
// Town names and dots, from zoom 2 on, keep their size on screen. Which
// names show at a zoom step is settled once for the whole map (first come
// first placed, in the file's order, beside the dot where room is left), and
// each tile draws every name whose box meets it, at whole device pixels
// from the town's rounded place, so that a name across a tile's edge is cut
// from one and the same picture.
#include "ridemap/gui/region_painter.h"

#include "common/geodesy.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Points per stretch of a line: few enough that a deep zoom skips most of
// a long line, enough that the boxes stay few.
constexpr uint32_t kStretchPoints = 32;

// The map area of the bitmap, and the strip under it (the bitmap's own
// colours: tools/make_region_map.py).
const QColor kStripColour(240, 240, 240);
const QColor kStripLineColour(160, 160, 160);

const QColor kTownText(40, 40, 40);
const QColor kTownHalo(252, 250, 242);
const QColor kTownDot(60, 60, 60);
constexpr double kDotRadius = 2.5;  // window pixels
constexpr double kNameGap = 3;      // between the dot and its name

QColor ColourOf(uint32_t bgr)
{
    return bgr == kNoRegionColour ? QColor() : QColor(bgr & 0xFF, bgr >> 8 & 0xFF, bgr >> 16 & 0xFF);
}

// Whether a box (possibly of no width or height) and a rectangle share a
// point; QRectF::intersects wants area on both sides.
bool Meets(const QRectF& box, const QRectF& rect)
{
    return box.left() <= rect.right() && box.right() >= rect.left() && box.top() <= rect.bottom() &&
           box.bottom() >= rect.top();
}

QRectF BoxOf(const RegionPoint* first, const RegionPoint* last)
{
    float x0 = first->x, y0 = first->y, x1 = x0, y1 = y0;
    for (const RegionPoint* p = first; p <= last; ++p) {
        x0 = std::min(x0, p->x);
        y0 = std::min(y0, p->y);
        x1 = std::max(x1, p->x);
        y1 = std::max(y1, p->y);
    }
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

// One side of Sutherland-Hodgman: keeps what lies on the inner side of the
// line coordinate `axis` (0 x, 1 y) = value.
void ClipSide(const std::vector<QPointF>& in, std::vector<QPointF>& out, int axis, double value, bool keepAbove)
{
    out.clear();
    if (in.empty())
        return;
    auto coord = [axis](const QPointF& p) { return axis == 0 ? p.x() : p.y(); };
    auto inside = [&](const QPointF& p) { return keepAbove ? coord(p) >= value : coord(p) <= value; };
    QPointF prev = in.back();
    bool prevIn = inside(prev);
    for (const QPointF& cur : in) {
        const bool curIn = inside(cur);
        if (curIn != prevIn) {
            const double t = (value - coord(prev)) / (coord(cur) - coord(prev));
            QPointF cut = prev + (cur - prev) * t;
            // Exactly on the side, whatever the rounding.
            (axis == 0 ? cut.rx() : cut.ry()) = value;
            out.push_back(cut);
        }
        if (curIn)
            out.push_back(cur);
        prev = cur;
        prevIn = curIn;
    }
}

void ClipRing(const RegionPoint* first, size_t count, const QRectF& rect, std::vector<QPointF>& ring,
              std::vector<QPointF>& scratch)
{
    ring.resize(count);
    std::transform(first, first + count, ring.begin(), [](const RegionPoint& p) { return QPointF(p.x, p.y); });
    ClipSide(ring, scratch, 0, rect.left(), true);
    ClipSide(scratch, ring, 0, rect.right(), false);
    ClipSide(ring, scratch, 1, rect.top(), true);
    ClipSide(scratch, ring, 1, rect.bottom(), false);
}

// The part [t0, t1] of the segment from a to b (a + (b - a) t) that lies in
// rect (Liang-Barsky); false when none does.
bool ClipParameter(QPointF a, QPointF b, const QRectF& rect, double& t0, double& t1)
{
    const double d[2] = {b.x() - a.x(), b.y() - a.y()};
    const double lo[2] = {rect.left() - a.x(), rect.top() - a.y()};
    const double hi[2] = {rect.right() - a.x(), rect.bottom() - a.y()};
    for (int axis = 0; axis < 2; ++axis) {
        if (d[axis] == 0) {
            if (lo[axis] > 0 || hi[axis] < 0)
                return false;
            continue;
        }
        double enter = lo[axis] / d[axis], leave = hi[axis] / d[axis];
        if (enter > leave)
            std::swap(enter, leave);
        t0 = std::max(t0, enter);
        t1 = std::min(t1, leave);
    }
    return t0 <= t1 && std::isfinite(t0) && std::isfinite(t1);
}

// The dashes of one segment from a to b, which lies from s0 to s1 window
// pixels along its line. Dashes that go on past b stay open in `dash` for
// the next segment; finished ones go to draw.
template <class Draw>
void DashSegment(QPointF a, QPointF b, double s0, double s1, const std::vector<double>& pattern, double period,
                 std::vector<QPointF>& dash, Draw draw)
{
    if (!(s1 > s0) || !std::isfinite(s1) || !(period > 0))
        return;
    double phase = std::fmod(s0, period);
    size_t k = 0;
    double entryEnd = pattern[0];
    while (k + 1 < pattern.size() && phase >= entryEnd)
        entryEnd += pattern[++k];
    const auto at = [&](double s) { return a + (b - a) * ((s - s0) / (s1 - s0)); };
    double pos = s0;
    while (true) {
        const double end = std::min(s1, pos + (entryEnd - phase));
        if (k % 2 == 0) {
            if (dash.empty())
                dash.push_back(at(pos));
            dash.push_back(end == s1 ? b : at(end));
        } else if (!dash.empty()) {
            draw(dash);
            dash.clear();
        }
        // Where s is so large that a dash no longer moves it, the rest of
        // the segment is drawn whole rather than never.
        if (end >= s1 || !(end > pos)) {
            if (end < s1 && k % 2 == 0)
                dash.back() = b;
            break;
        }
        pos = end;
        phase = entryEnd;
        k = (k + 1) % pattern.size();
        if (k == 0)
            phase = entryEnd = 0;
        entryEnd += pattern[k];
    }
}

QFont TownFont(double pixels)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    return font;
}

}  // namespace

RegionPainter::RegionPainter(RegionVectors region) : region_(std::move(region))
{
    const RegionLayer* sea = region_.Find("sea");
    background_ = ColourOf(sea ? sea->fill : kNoRegionColour);
    if (!background_.isValid())
        background_ = Qt::white;

    layers_.resize(region_.layers.size());
    for (size_t i = 0; i < region_.layers.size(); ++i) {
        const RegionLayer& source = region_.layers[i];
        Layer& layer = layers_[i];
        layer.source = &source;
        layer.fill = ColourOf(source.fill);
        layer.stroke = ColourOf(source.stroke);
        layer.dash.assign(source.dash.begin(), source.dash.end());
        for (size_t j = 0; j < region_.layers.size(); ++j)
            if (!source.onlyOver.empty() && region_.layers[j].name == source.onlyOver &&
                region_.layers[j].geometry == RegionGeometry::Polygons)
                layer.onlyOver = static_cast<int>(j);
        if (source.geometry == RegionGeometry::Points) {
            for (size_t f = 0; f < source.Features() && f < source.names.size(); ++f)
                for (uint32_t part = source.featureStarts[f]; part < source.featureStarts[f + 1]; ++part) {
                    const RegionPoint& p = source.points[source.partStarts[part]];
                    towns_.push_back({QPointF(p.x + 0.5, p.y + 0.5), QString::fromStdString(source.names[f])});
                }
            continue;
        }
        if (!layer.dash.empty())
            layer.along.resize(source.points.size());
        for (uint32_t part = 0; part < source.Parts(); ++part) {
            const uint32_t first = source.partStarts[part], end = source.partStarts[part + 1];
            if (end - first < 2)
                continue;
            if (!layer.along.empty()) {
                layer.along[first] = 0;
                for (uint32_t p = first + 1; p < end; ++p)
                    layer.along[p] = layer.along[p - 1] + std::hypot(double(source.points[p].x) - source.points[p - 1].x,
                                                                     double(source.points[p].y) - source.points[p - 1].y);
            }
            // A ring is cut whole; a line in stretches that share their ends.
            const uint32_t step = source.geometry == RegionGeometry::Polygons ? end - first : kStretchPoints - 1;
            for (uint32_t s = first; s + 1 < end; s += step) {
                const uint32_t last = std::min(end - 1, s + step);
                layer.stretches.push_back({BoxOf(&source.points[s], &source.points[last]), part, s, last});
            }
        }
    }
    PlaceNames();
}

void RegionPainter::PlaceNames()
{
    firstNameStep_ = StepOfZoom(kTownZoom);
    const QFontMetricsF metrics(TownFont(kTownFontPixels));
    const double height = metrics.ascent() + metrics.descent();
    std::vector<double> widths;
    for (const Town& town : towns_)
        widths.push_back(metrics.horizontalAdvance(town.name));
    const double reach = kDotRadius + kNameGap;
    for (int step = firstNameStep_; step <= kMaxZoomStep; ++step) {
        const double zoom = ZoomOfStep(step);
        std::vector<QRectF> taken;
        for (const Town& town : towns_) {
            const QPointF at = town.at * zoom;
            taken.push_back(QRectF(at.x() - kDotRadius, at.y() - kDotRadius, 2 * kDotRadius, 2 * kDotRadius));
        }
        std::vector<PlacedName>& placed = names_.emplace_back();
        for (size_t i = 0; i < towns_.size(); ++i) {
            const double w = widths[i];
            // Right, left, above, below the dot.
            const QRectF candidates[] = {{reach, -height / 2, w, height},
                                         {-reach - w, -height / 2, w, height},
                                         {-w / 2, -reach - height, w, height},
                                         {-w / 2, reach, w, height}};
            const QPointF at = towns_[i].at * zoom;
            for (const QRectF& box : candidates) {
                const QRectF onMap = box.translated(at);
                const bool free = std::none_of(taken.begin(), taken.end(),
                                               [&](const QRectF& t) { return t.intersects(onMap); });
                if (free) {
                    taken.push_back(onMap);
                    placed.push_back({static_cast<int>(i), box});
                    break;
                }
            }
        }
    }
}

QPainterPath RegionPainter::AreaWithin(const Layer& layer, const QRectF& area) const
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    std::vector<QPointF> ring, scratch;
    const std::vector<RegionPoint>& points = layer.source->points;
    for (const Stretch& s : layer.stretches) {
        if (!Meets(s.box, area))
            continue;
        const size_t count = s.last - s.first + 1;
        if (area.contains(s.box)) {
            ring.resize(count);
            std::transform(&points[s.first], &points[s.first] + count, ring.begin(),
                           [](const RegionPoint& p) { return QPointF(p.x, p.y); });
        } else {
            ClipRing(&points[s.first], count, area, ring, scratch);
        }
        if (ring.size() >= 3) {
            path.addPolygon(QPolygonF(QList<QPointF>(ring.begin(), ring.end())));
            path.closeSubpath();
        }
    }
    return path;
}

void RegionPainter::DrawLines(QPainter& painter, const Layer& layer, const QRectF& area,
                              const TileRequest& request) const
{
    QPen pen(layer.stroke, kLineWidth * request.pixelRatio, Qt::SolidLine, Qt::FlatCap);
    pen.setCosmetic(true);
    painter.setPen(pen);
    const std::vector<RegionPoint>& points = layer.source->points;
    const auto point = [&](uint32_t i) { return QPointF(points[i].x, points[i].y); };
    std::vector<QPointF> run;
    const auto draw = [&](const std::vector<QPointF>& line) {
        if (line.size() > 1)
            painter.drawPolyline(line.data(), static_cast<int>(line.size()));
    };

    if (layer.dash.empty()) {
        // Stretches that follow each other are drawn as one line, so that
        // no joint is drawn twice.
        const Stretch* previous = nullptr;
        for (const Stretch& s : layer.stretches) {
            if (!Meets(s.box, area))
                continue;
            const bool follows = previous && previous->part == s.part && previous->last == s.first && !run.empty();
            if (!follows) {
                draw(run);
                run.clear();
                run.push_back(point(s.first));
            }
            for (uint32_t i = s.first + 1; i <= s.last; ++i)
                run.push_back(point(i));
            previous = &s;
        }
        draw(run);
        return;
    }

    const double period = [&] {
        double sum = 0;
        for (double d : layer.dash)
            sum += d;
        return sum;
    }();
    const double zoom = request.zoom;
    for (const Stretch& s : layer.stretches) {
        if (!Meets(s.box, area))
            continue;
        for (uint32_t i = s.first; i < s.last; ++i) {
            const QPointF a = point(i), b = point(i + 1);
            if (!Meets(QRectF(a, b).normalized(), area)) {
                draw(run);
                run.clear();
                continue;
            }
            if (!run.empty() && run.back() != a) {
                draw(run);
                run.clear();
            }
            // Only the stretch inside the area is dashed, so that the work
            // follows what is seen, however long the segment.
            double t0 = 0, t1 = 1;
            if (!ClipParameter(a, b, area, t0, t1)) {
                draw(run);
                run.clear();
                continue;
            }
            const double s0 = layer.along[i] * zoom, s1 = layer.along[i + 1] * zoom;
            if (t0 > 0) {
                draw(run);
                run.clear();
            }
            DashSegment(t0 > 0 ? a + (b - a) * t0 : a, t1 < 1 ? a + (b - a) * t1 : b, t0 > 0 ? s0 + (s1 - s0) * t0 : s0,
                        t1 < 1 ? s0 + (s1 - s0) * t1 : s1, layer.dash, period, run, draw);
            if (t1 < 1) {
                draw(run);
                run.clear();
            }
        }
    }
    draw(run);
}

void RegionPainter::DrawTowns(QPainter& painter, const TileRequest& request) const
{
    const int step = StepOfZoom(request.zoom);
    if (request.zoom < kTownZoom || towns_.empty() || step < firstNameStep_)
        return;
    const std::vector<PlacedName>& placed = names_[std::min(step, kMaxZoomStep) - firstNameStep_];
    const QTransform toDevice = painter.transform();
    const double ratio = request.pixelRatio;
    const QRectF tile = toDevice.mapRect(request.mapRect).adjusted(-2, -2, 2, 2);
    const QFont font = TownFont(kTownFontPixels * ratio);
    const QFontMetricsF metrics(font);
    const double dot = kDotRadius * ratio;

    // Whole device pixels from here on, the same in every tile.
    const auto anchorOf = [&](const Town& town) {
        const QPointF at = toDevice.map(town.at);
        return QPointF(std::round(at.x()), std::round(at.y()));
    };
    painter.save();
    painter.resetTransform();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kTownHalo, ratio));
    painter.setBrush(kTownDot);
    for (const Town& town : towns_) {
        const QPointF at = anchorOf(town);
        if (Meets(QRectF(at.x() - dot, at.y() - dot, 2 * dot, 2 * dot), tile))
            painter.drawEllipse(at, dot, dot);
    }
    painter.setFont(font);
    static const QPoint kHalo[] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (const PlacedName& name : placed) {
        const Town& town = towns_[name.town];
        const QPointF at = anchorOf(town);
        const QRectF box(at.x() + std::round(name.box.left() * ratio), at.y() + std::round(name.box.top() * ratio),
                         std::ceil(name.box.width() * ratio), std::ceil(name.box.height() * ratio));
        // The device font's own width, which the placement's scaled one
        // only approximates, and the halo.
        const QRectF drawn(box.left(), box.top(), std::max(box.width(), metrics.horizontalAdvance(town.name)),
                           box.height());
        if (!Meets(drawn.adjusted(-2 * ratio, -2 * ratio, 2 * ratio, 2 * ratio), tile))
            continue;
        const QPointF baseline(box.left(), box.top() + std::round(metrics.ascent()));
        painter.setPen(kTownHalo);
        for (const QPoint& d : kHalo)
            painter.drawText(baseline + QPointF(d.x() * ratio, d.y() * ratio), town.name);
        painter.setPen(kTownText);
        painter.drawText(baseline, town.name);
    }
    painter.restore();
}

void RegionPainter::Paint(QPainter& painter, const TileRequest& request) const
{
    PaintGround(painter, request);
    PaintTowns(painter, request);
}

void RegionPainter::PaintGround(QPainter& painter, const TileRequest& request) const
{
    // Far enough beyond the tile that what is cut there never shows in it.
    const double margin = (2 + kLineWidth * request.pixelRatio) / request.scale;
    const QRectF wanted = request.mapRect.adjusted(-margin, -margin, margin, margin);
    const QRectF mapArea(0, 0, kBitmapWidth, kMapAreaRows);
    const QRectF area = wanted & mapArea;

    painter.save();
    if (area.isValid()) {
        painter.setClipRect(mapArea, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
        painter.fillRect(area, background_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(0.5, 0.5);
        const QRectF inRegion = area.translated(-0.5, -0.5);
        std::vector<std::optional<QPainterPath>> areas(layers_.size());
        const auto areaOf = [&](size_t i) -> const QPainterPath& {
            if (!areas[i])
                areas[i] = AreaWithin(layers_[i], inRegion);
            return *areas[i];
        };
        for (size_t i = 0; i < layers_.size(); ++i) {
            const Layer& layer = layers_[i];
            switch (layer.source->geometry) {
            case RegionGeometry::Polygons:
                if (layer.fill.isValid())
                    painter.fillPath(areaOf(i), layer.fill);
                break;
            case RegionGeometry::Lines:
                if (!layer.stroke.isValid())
                    break;
                painter.save();
                if (layer.onlyOver >= 0)
                    painter.setClipPath(areaOf(layer.onlyOver), Qt::IntersectClip);
                DrawLines(painter, layer, inRegion, request);
                painter.restore();
                break;
            case RegionGeometry::Points:
                break;
            }
        }
    }
    painter.restore();

    // The bitmap's strip under the map, its top row a line.
    const QRectF strip(0, kMapAreaRows, kBitmapWidth, kBitmapHeight - kMapAreaRows);
    if (Meets(strip, wanted)) {
        painter.fillRect(strip, kStripColour);
        painter.fillRect(QRectF(0, kMapAreaRows, kBitmapWidth, request.pixelRatio / request.scale), kStripLineColour);
    }
}

void RegionPainter::PaintTowns(QPainter& painter, const TileRequest& request) const
{
    const QRectF mapArea(0, 0, kBitmapWidth, kMapAreaRows);
    painter.save();
    painter.setClipRect(mapArea, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    DrawTowns(painter, request);
    painter.restore();
}
