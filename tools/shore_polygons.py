"""Land, sea and lake polygons from the shoreline pieces that `gmt coast -M` dumps.

GMT dumps shorelines cut into pieces at its 1-degree bins and at the region's
edge, each with its GSHHG level (1 sea shore, 2 lake shore, 3 shore of an
island in a lake, 4 pond on such an island), always with land on the left.
Polygons are built from them in three steps:

1. Pieces of one level that meet end to start are joined, so a shoreline runs
   on across bin edges.  GMT closes a lake that the region cuts along the
   region's edge; those edge runs are taken out again (they are no shore), so
   every line either is a closed ring or starts and ends on the region's edge.
2. The area of exactly level L (0 sea, 1 land, 2 lake...) is bounded by the
   shorelines of levels L and L+1.  Turned so that this area lies on their
   left (land levels as they come, water levels reversed), each open line
   leaves the region where the next one, counter-clockwise along the edge,
   comes in: walking edge - line - edge - line closes an outer ring.  Closed
   rings that run counter-clockwise are outer rings too; clockwise ones are
   holes, put into the outer ring that holds them.
3. Outer rings run counter-clockwise and holes clockwise, as most GIS expect.
"""

EPS = 1e-9


class Rect:
    def __init__(self, west, south, east, north):
        self.west, self.south, self.east, self.north = west, south, east, north
        self.w, self.h = east - west, north - south
        self.perimeter = 2 * (self.w + self.h)
        self.corners = [(west, south), (east, south), (east, north), (west, north)]

    def edges_of(self, p):
        """The set of edges (0 south, 1 east, 2 north, 3 west) that point p lies on."""
        x, y = p
        out = set()
        if abs(y - self.south) < EPS:
            out.add(0)
        if abs(x - self.east) < EPS:
            out.add(1)
        if abs(y - self.north) < EPS:
            out.add(2)
        if abs(x - self.west) < EPS:
            out.add(3)
        return out

    def position(self, p):
        """Distance of an edge point from the south-west corner, counter-clockwise."""
        x, y = p
        if abs(y - self.south) < EPS:
            return x - self.west
        if abs(x - self.east) < EPS:
            return self.w + (y - self.south)
        if abs(y - self.north) < EPS:
            return self.w + self.h + (self.east - x)
        if abs(x - self.west) < EPS:
            return 2 * self.w + self.h + (self.north - y)
        raise ValueError("point %r is not on the region's edge" % (p,))


def join_pieces(pieces):
    """Joins pieces [(level, points)] that continue each other, in their given order."""
    starts, ends = {}, {}
    for i, (level, pts) in enumerate(pieces):
        starts.setdefault((level, pts[0]), []).append(i)
        ends.setdefault((level, pts[-1]), []).append(i)
    nxt, prev = {}, {}
    for i, (level, pts) in enumerate(pieces):
        if pts[0] == pts[-1]:
            continue
        key = (level, pts[-1])
        cand = starts.get(key, [])
        if len(cand) == 1 and len(ends[key]) == 1 and cand[0] != i:
            nxt[i] = cand[0]
            prev[cand[0]] = i
    used = [False] * len(pieces)
    out = []

    def follow(i):
        level, pts = pieces[i]
        line = list(pts)
        used[i] = True
        j = nxt.get(i)
        while j is not None and not used[j]:
            line.extend(pieces[j][1][1:])
            used[j] = True
            j = nxt.get(j)
        out.append((level, line))

    for i in range(len(pieces)):
        if not used[i] and i not in prev:
            follow(i)
    for i in range(len(pieces)):          # what is left are cycles of pieces
        if not used[i]:
            follow(i)
    return out


def split_at_edge(lines, rect):
    """Removes the runs along the region's edge; returns (closed rings, open lines)."""
    rings, open_lines = [], []
    for level, pts in lines:
        closed = pts[0] == pts[-1]
        on_edge = [i for i in range(len(pts) - 1)
                   if rect.edges_of(pts[i]) & rect.edges_of(pts[i + 1])]
        if not on_edge:
            (rings if closed else open_lines).append((level, pts))
            continue
        if closed:
            # Start right after an edge run, so that no piece wraps around.
            k = on_edge[0] + 1
            pts = pts[k:] + pts[1:k + 1]
            on_edge = [i for i in range(len(pts) - 1)
                       if rect.edges_of(pts[i]) & rect.edges_of(pts[i + 1])]
        cut = set(on_edge)
        cur = [pts[0]]
        for i in range(len(pts) - 1):
            if i in cut:
                if len(cur) > 1:
                    open_lines.append((level, cur))
                cur = [pts[i + 1]]
            else:
                cur.append(pts[i + 1])
        if len(cur) > 1:
            open_lines.append((level, cur))
    for level, pts in open_lines:
        if not rect.edges_of(pts[0]) or not rect.edges_of(pts[-1]):
            raise ValueError("a level %d shoreline ends inside the region at %r" % (level, pts[-1]))
    return rings, open_lines


def signed_area(ring):
    return sum(x1 * y2 - x2 * y1 for (x1, y1), (x2, y2) in zip(ring, ring[1:])) / 2


def contains(ring, p):
    """Even-odd test of point p against a closed ring."""
    x, y = p
    inside = False
    for (x1, y1), (x2, y2) in zip(ring, ring[1:]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def close_along_edge(lines, rect):
    """Outer rings from open lines that keep the area on their left."""
    rings = []
    used = [False] * len(lines)
    starts = [rect.position(pts[0]) for pts in lines]
    for first in range(len(lines)):
        if used[first]:
            continue
        ring = []
        i = first
        while True:
            used[i] = True
            ring.extend(lines[i])
            exit_at = rect.position(lines[i][-1])

            def ahead(t):
                return (t - exit_at) % rect.perimeter

            j = min(range(len(lines)), key=lambda k: (ahead(starts[k]), k))
            gap = ahead(starts[j])
            for corner in sorted(rect.corners, key=lambda c: ahead(rect.position(c))):
                if 0 < ahead(rect.position(corner)) < gap:
                    ring.append(corner)
            if j == first:
                break
            if used[j]:
                raise ValueError("shorelines along the region's edge do not pair up")
            i = j
        ring.append(ring[0])
        rings.append(ring)
    return rings


def faces(rings, open_lines, level, rect):
    """Polygons [[outer, hole, ...]] of the area of exactly this level."""
    land = level % 2 == 1

    def turned(pts):
        return list(pts) if land else list(reversed(pts))

    bounding = (level, level + 1)
    lines = [turned(pts) for lv, pts in open_lines if lv in bounding]
    outers = close_along_edge(lines, rect)
    if level == 0 and not lines:
        west, south = rect.corners[0]
        outers = [rect.corners + [(west, south)]]
    holes = []
    for lv, pts in rings:
        if lv not in bounding:
            continue
        ring = turned(pts)
        (outers if signed_area(ring) > 0 else holes).append(ring)
    polygons = [[outer] for outer in outers]
    for hole in holes:
        for poly in polygons:
            if contains(poly[0], hole[0]):
                poly.append(hole)
                break
        else:
            raise ValueError("a level %d hole lies in no outer ring" % level)
    return polygons


def clip_lines(lines, rect):
    """Cuts lines [(level, points)] to the region, splitting them where they leave it.

    GMT hands rivers and borders over by whole bins; each segment is clipped
    (Liang-Barsky), so new vertices appear only where a line crosses the edge.
    """
    out = []
    for level, pts in lines:
        cur = []
        for (x1, y1), (x2, y2) in zip(pts, pts[1:]):
            t0, t1 = 0.0, 1.0
            dx, dy = x2 - x1, y2 - y1
            for p, q in ((-dx, x1 - rect.west), (dx, rect.east - x1),
                         (-dy, y1 - rect.south), (dy, rect.north - y1)):
                if p == 0:
                    if q < 0:
                        t0, t1 = 1.0, 0.0
                elif p < 0:
                    t0 = max(t0, q / p)
                else:
                    t1 = min(t1, q / p)
            if t0 > t1:
                if len(cur) > 1:
                    out.append((level, cur))
                cur = []
                continue
            a = (x1, y1) if t0 == 0 else (x1 + t0 * dx, y1 + t0 * dy)
            b = (x2, y2) if t1 == 1 else (x1 + t1 * dx, y1 + t1 * dy)
            if cur and cur[-1] != a:
                if len(cur) > 1:
                    out.append((level, cur))
                cur = []
            if not cur:
                cur = [a]
            if b != cur[-1]:
                cur.append(b)
        if len(cur) > 1:
            out.append((level, cur))
    return out
