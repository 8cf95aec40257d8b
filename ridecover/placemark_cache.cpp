// The coverage generator's cache (kmlpath + "mrv-covering.cache"), written
// after the three KML files:
//
//   the run's start (ns); the settings that shape the placemarks
//   (minspeed, mincorner, gpxpath, the site address); the stamp of
//   mrv-covering.kml as published; per ride in catalogue order its record,
//   the stamp of its track file, the file it went to besides
//   mrv-covering.kml, and the offset, size and hash of its placemarks there.
//
// Every ride's placemarks stand in mrv-covering.kml, so the cache keeps
// only where: the copy is read from the previous file, which must be the
// very file written then, and each copy must have its hash. Anything amiss
// gives no cache or ends its use, and the rides are loaded as without one.
#include "ridecover/placemark_cache.h"

#include "common/cache_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

constexpr char kKind[] = "ridesuite ridecover placemarks";
constexpr uint32_t kVersion = 1;

std::string KmlPath(const std::string& kmlpath) { return kmlpath + kOutputNames[0]; }

}  // namespace

std::string RecordKey(const RideEntry& ride)
{
    std::string key;
    for (const std::string& line : ride.lines) {
        key += line;
        key += '\n';
    }
    return key;
}

std::unique_ptr<PlacemarkCache> PlacemarkCache::Load(const std::string& kmlpath, const PlacemarkSettings& settings)
{
    CacheFileReader in(kmlpath + kPlacemarkCacheName, kKind, kVersion);
    int64_t startNs;
    PlacemarkSettings then;
    std::string_view gpxpath, siteAddress;
    FileStamp kmlStamp;
    if (!in.I64(startNs) || !in.Double(then.minspeed) || !in.Double(then.mincorner) || !in.Text(gpxpath)
        || !in.Text(siteAddress) || !in.Stamp(kmlStamp))
        return nullptr;
    then.gpxpath = gpxpath;
    then.siteAddress = siteAddress;
    // The same numbers, bit for bit: -0 and 0 are not taken for each other.
    if (std::memcmp(&then.minspeed, &settings.minspeed, sizeof(double)) != 0
        || std::memcmp(&then.mincorner, &settings.mincorner, sizeof(double)) != 0 || then.gpxpath != settings.gpxpath
        || then.siteAddress != settings.siteAddress)
        return nullptr;

    std::unique_ptr<PlacemarkCache> cache;
    try {
        cache.reset(new PlacemarkCache(KmlPath(kmlpath)));
    } catch (const std::exception&) {
        return nullptr;
    }
    if (!SameContentStamp(StampOf(cache->kml_.StatusWhenOpened()), kmlStamp))
        return nullptr;
    uint32_t count;
    if (!in.U32(count))
        return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        KeptRide ride;
        std::string_view record;
        uint8_t mode;
        if (!in.Text(record) || !in.Stamp(ride.track) || !in.U8(mode) || !in.U64(ride.offset) || !in.U64(ride.size)
            || !in.U64(ride.hash))
            return nullptr;
        if ((mode != kInsideRides && mode != kOutsideRides) || ride.offset > static_cast<uint64_t>(kmlStamp.size)
            || ride.size > static_cast<uint64_t>(kmlStamp.size) - ride.offset)
            return nullptr;
        ride.record = record;
        ride.mode = static_cast<OutputMode>(mode);
        // A track that may have changed after it was read is loaded again.
        if (!IsRacy(ride.track, startNs))
            cache->byRecord_.emplace(ride.record, cache->rides_.size());
        cache->rides_.push_back(std::move(ride));
    }
    if (!in.AtEnd())
        return nullptr;
    return cache;
}

const KeptRide* PlacemarkCache::Find(const std::string& record, const FileStamp& track) const
{
    auto it = byRecord_.find(record);
    if (it == byRecord_.end())
        return nullptr;
    const KeptRide& ride = rides_[it->second];
    return ride.track == track ? &ride : nullptr;
}

std::optional<std::string_view> PlacemarkCache::Read(const KeptRide& ride)
{
    constexpr size_t kWindow = 4 << 20;
    const bool inWindow = ride.offset >= windowStart_ && ride.offset + ride.size <= windowStart_ + window_.size();
    if (!inWindow) {
        try {
            window_.resize(std::max<size_t>(kWindow, ride.size));
            kml_.Seek(ride.offset);
            size_t have = 0;
            while (have < window_.size()) {
                const size_t n = kml_.Read(window_.data() + have, window_.size() - have);
                if (n == 0)
                    break;
                have += n;
            }
            window_.resize(have);
            windowStart_ = ride.offset;
        } catch (const std::exception&) {
            window_.clear();
            return std::nullopt;
        }
        if (window_.size() < ride.size)
            return std::nullopt;
    }
    const std::string_view placemarks = std::string_view(window_).substr(ride.offset - windowStart_, ride.size);
    if (ContentHash(placemarks) != ride.hash)
        return std::nullopt;
    return placemarks;
}

void PlacemarkRecord::Publish(const std::string& kmlpath) const noexcept
{
    const std::string path = kmlpath + kPlacemarkCacheName;
    try {
        std::optional<FileStamp> kmlStamp = StampOfFile(KmlPath(kmlpath));
        if (!kmlStamp)
            throw std::runtime_error(KmlPath(kmlpath));
        CacheFileWriter out(kKind, kVersion);
        out.I64(startNs_);
        out.Double(settings_.minspeed);
        out.Double(settings_.mincorner);
        out.Text(settings_.gpxpath);
        out.Text(settings_.siteAddress);
        out.Stamp(*kmlStamp);
        out.U32(static_cast<uint32_t>(rides_.size()));
        for (const KeptRide& ride : rides_) {
            out.Text(ride.record);
            out.Stamp(ride.track);
            out.U8(static_cast<uint8_t>(ride.mode));
            out.U64(ride.offset);
            out.U64(ride.size);
            out.U64(ride.hash);
        }
        out.Commit(path);
    } catch (const std::exception&) {
        ::unlink(path.c_str());
    }
}
