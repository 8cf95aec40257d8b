#pragma once
// The region map's linear projection and the flat-earth track distance that
// every program shares, so that their pixels and kilometres agree.

constexpr int kMapMaxX = 1200;
constexpr int kMapMaxY = 787;

int LonToMapX(double lon);
int LatToMapY(double lat);

inline bool OnMap(int x, int y)
{
    return x >= 0 && x <= kMapMaxX && y >= 0 && y <= kMapMaxY;
}

// Kilometres between two points; the cosine is taken of the first point's
// latitude only, so the order of the points matters.
long double TrackDistance(double lon1, double lat1, double lon2, double lat2);
