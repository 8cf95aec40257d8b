#pragma once
// What a coverage run leaves for the next: per ride, where its placemarks
// stand in mrv-covering.kml, found again by the ride's catalogue record and
// the stamp of its track file, under the settings that shaped them. A ride
// found there is not loaded and thinned again: its placemarks are copied.
#include "ridecover/kml_writer.h"

#include "common/filestamp.h"
#include "common/textio.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <unordered_map>
#include <vector>

constexpr char kPlacemarkCacheName[] = "mrv-covering.cache";

// Everything besides the record and the track that shapes a ride's placemarks.
struct PlacemarkSettings {
    double minspeed = 0;
    double mincorner = 0;
    std::string gpxpath;
    std::string siteAddress;
    bool operator==(const PlacemarkSettings&) const = default;
};

struct KeptRide {
    std::string record;  // the record's five lines, each ended by a line feed
    FileStamp track;     // the track file as it was opened
    OutputMode mode = kInsideRides;
    // Its placemarks in mrv-covering.kml.
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t hash = 0;
};

std::string RecordKey(const RideEntry& ride);

// The previous run's placemarks, read back and checked.
class PlacemarkCache {
public:
    // Null when anything is in doubt: no cache, one of another kind or
    // version or damaged, other settings, a mrv-covering.kml that is not
    // the one the cache describes.
    static std::unique_ptr<PlacemarkCache> Load(const std::string& kmlpath, const PlacemarkSettings& settings);

    // The ride as written then, if its record and track file are the same;
    // null for a track whose stamp was taken when it may have been written.
    const KeptRide* Find(const std::string& record, const FileStamp& track) const;
    // The ride's placemarks, valid until the next call; nothing when they
    // are no longer what was written.
    std::optional<std::string_view> Read(const KeptRide& ride);

private:
    PlacemarkCache(const std::string& kmlPath) : kml_(kmlPath) {}

    BlockReader kml_;
    // A window of the old file: rides mostly come in the order of then, so
    // the file is read in large blocks rather than once per ride.
    std::string window_;
    uint64_t windowStart_ = 0;
    std::vector<KeptRide> rides_;
    std::unordered_map<std::string, size_t> byRecord_;
};

// This run's rides, written once the three files are in place.
class PlacemarkRecord {
public:
    PlacemarkRecord(int64_t startNs, const PlacemarkSettings& settings) : startNs_(startNs), settings_(settings) {}

    void Add(KeptRide ride) { rides_.push_back(std::move(ride)); }
    // A failure only means that the next run does everything: a cache that
    // may describe older files is removed.
    void Publish(const std::string& kmlpath) const noexcept;

private:
    int64_t startNs_;
    PlacemarkSettings settings_;
    std::vector<KeptRide> rides_;
};
