#pragma once
// Thins a chain of track points to the ones a line needs to stay within a
// distance in metres of every point of the chain.
#include "common/geodesy.h"

#include <cstdint>
#include <span>
#include <vector>

class LineSimplifier {
public:
    // Replaces kept with the indices of the points kept, ascending; the
    // first and the last point are always kept (a chain of one point keeps
    // it once). Kept points are the chain's own, not moved.
    void Simplify(std::span<const GeoPoint> chain, double toleranceM, std::vector<uint32_t>& kept);

private:
    struct Span {
        uint32_t first;
        uint32_t last;
    };
    // The point between a span's ends farthest from the segment that joins
    // them, and its squared distance.
    uint32_t Farthest(Span span, double& distance2) const;

    // Reused from chain to chain: the points on the plane, east and north
    // apart, so that two points go in one SSE2 register.
    std::vector<double> east_;
    std::vector<double> north_;
    std::vector<Span> pending_;
    std::vector<uint8_t> keep_;
};
