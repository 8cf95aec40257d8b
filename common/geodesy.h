#pragma once
// The region map's linear projection and the flat-earth track distance that
// every program shares, so that their pixels and kilometres agree.

constexpr int kMapMaxX = 1200;
constexpr int kMapMaxY = 787;

int LonToMapX(double lon);
int LatToMapY(double lat);
// The same projection unrounded: whole numbers are pixel centres. For lines
// drawn finer than a pixel.
double MapXOfLon(double lon);
double MapYOfLat(double lat);
// Their inverses: the place at a (fractional) map pixel.
double LonOfMapX(double x);
double LatOfMapY(double y);

inline bool OnMap(int x, int y)
{
    return x >= 0 && x <= kMapMaxX && y >= 0 && y <= kMapMaxY;
}

// Kilometres between two points; the cosine is taken of the first point's
// latitude only, so the order of the points matters.
long double TrackDistance(double lon1, double lat1, double lon2, double lat2);

// The same distance in double precision: within about 1e-15 of
// TrackDistance and several times faster, for callers that only need to know
// on which side of a threshold a distance lies and ask TrackDistance when it
// is too close to tell.
double TrackDistanceEstimate(double lon1, double lat1, double lon2, double lat2);
