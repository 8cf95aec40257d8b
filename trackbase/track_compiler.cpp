// The route database compiler: every track file of tracks/, in ride-code
// order, becomes one route of map pixels with its length.
//
// The block scan. A track is read in blocks of 1 MiB; only whole lines are
// scanned, the unfinished last line waits for the next block (a line longer
// than the buffer makes the buffer grow). Each block is searched 64 bytes at
// a time (with SSE2, four 16-byte compares) for the places where a tag can
// begin -- "<tr" or "</tr" in any case, "=\"" and "/>" -- and for line
// feeds, giving two bit masks. Lines without such a place cannot change the
// scan and cost nothing more; for the others the places are checked for the
// tags they may start ("<trk>", "<trkpt", "</trk>", "</trkpt>", "/>",
// lat=" and lon=") and recorded with their positions in the line.
//
// The point grammar (common/gpx_points.h) then runs on each line's recorded
// tags. "</trk>" ends a chain with a break record; "</trkseg>", which the
// database does not know, only ends the chain of ridemap.gpkg's lines, so
// that each track segment is a line of its own there (a point belongs to
// the segment its coordinates stand in). Each readable point adds
// its leg to the length (also off the map), and is stored unless it lies off
// the map or repeats the pixel stored before it. Every readable point is
// also kept at full precision, for the lines of ridemap.gpkg that are
// written beside the database (common/route_geopackage.cpp).
//
// Reuse. A track whose file has the stamp it had when the previous compile
// read it is not read again: its route is copied from the old database
// (trackbase/compile_reuse.cpp checks that the two belong together), its
// lines from the old ridemap.gpkg when that has them. The
// report, the database and every failure stay what a full compile gives,
// since each track's route depends on its file alone. A file whose stamp
// is not older than the run's start may still be being written: it is read
// now, and read again by the next run.
#include "trackbase/track_compiler.h"

#include "trackbase/compile_reuse.h"
#include "trackbase/gpx_header_fields.h"
#include "trackbase/ride_catalogue_fields.h"

#include "common/cache_file.h"
#include "common/geodesy.h"
#include "common/ioerror.h"
#include "common/numtext.h"
#include "common/ridecode.h"
#include "common/route_geopackage.h"
#include "common/textio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <ostream>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr uint16_t kLastRideCode = 19999;

// The ride codes whose track file may exist, from one listing of the
// folder: a lookup for each of the 19,999 names costs more than a small
// run's compiling. Names are matched without regard to case, as a folder
// may be, and each candidate is still looked up by its own name; without a
// listing every code is a candidate.
std::vector<bool> TrackFileCandidates()
{
    std::vector<bool> candidates(kLastRideCode + 1, false);
    DIR* dir = ::opendir("tracks");
    if (!dir)
        return std::vector<bool>(kLastRideCode + 1, true);
    bool complete = false;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            complete = errno == 0;
            break;
        }
        // "v0042tr.gpx" or "b0005tr.gpx".
        std::string name = entry->d_name;
        if (name.size() != 11)
            continue;
        for (char& c : name)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        if ((name[0] != 'v' && name[0] != 'b') || !std::all_of(name.begin() + 1, name.begin() + 5, [](char c) {
                return c >= '0' && c <= '9';
            }))
            continue;
        const int code = (name[0] == 'b' ? 10000 : 0) + std::stoi(name.substr(1, 4));
        if (code >= 1 && code <= kLastRideCode && TrackFileName(static_cast<uint16_t>(code)) == "tracks/" + name)
            candidates[static_cast<size_t>(code)] = true;
    }
    ::closedir(dir);
    if (!complete)
        return std::vector<bool>(kLastRideCode + 1, true);
    return candidates;
}

}  // namespace

void TrackCompiler::Reset()
{
    track_.body.clear();
    track_.lengthKm = 0;
    track_.points.clear();
    track_.chainEnds.clear();
    track_.stamp = {};
    newChain_ = true;
    points_ = {};
    hits_.clear();
    tagsInLine_ = 0;
    segmentEnds_.clear();
    nextSegmentEnd_ = 0;
    segmentEnded_ = false;
    line_ = {};
}

namespace {

constexpr size_t kReadBlock = 1 << 20;

}  // namespace

const CompiledTrack& TrackCompiler::CompileTrack(const std::string& path)
{
    Reset();
    BlockReader file(path);
    track_.stamp = StampOf(file.StatusWhenOpened());
    if (!buffer_) {
        buffer_.reset(new char[kReadBlock]);
        capacity_ = kReadBlock;
    }
    size_t have = 0;
    bool first = true;  // the block the header fields are read from
    for (;;) {
        if (have == capacity_) {
            // One line longer than the buffer: make room for all of it.
            std::unique_ptr<char[]> bigger(new char[capacity_ * 2]);
            std::memcpy(bigger.get(), buffer_.get(), have);
            buffer_ = std::move(bigger);
            capacity_ *= 2;
        }
        const size_t n = file.Read(buffer_.get() + have, capacity_ - have);
        if (n == 0) {
            ScanText(buffer_.get(), buffer_.get() + have, true);
            EndChain();
            break;
        }
        const char* fresh = buffer_.get() + have;
        if (first) {
            first = false;
            GpxHeaderFields header = ReadGpxHeaderFields(std::string_view(fresh, n));
            track_.gpxName = std::move(header.name);
            track_.gpxTime = std::move(header.time);
        }
        have += n;
        // Only whole lines are scanned; the rest waits for the next block.
        const void* lastLf = memrchr(fresh, '\n', n);
        if (!lastLf)
            continue;
        size_t done = ScanText(buffer_.get(), static_cast<const char*>(lastLf) + 1, false);
        KeepPendingTexts();
        std::memmove(buffer_.get(), buffer_.get() + done, have - done);
        have -= done;
    }
    return track_;
}

const CompiledTrack& TrackCompiler::CompileText(std::string_view gpx)
{
    Reset();
    GpxHeaderFields header = ReadGpxHeaderFields(gpx.substr(0, kReadBlock));
    track_.gpxName = std::move(header.name);
    track_.gpxTime = std::move(header.time);
    ScanText(gpx.data(), gpx.data() + gpx.size(), true);
    EndChain();
    return track_;
}

// Lat and lon texts may wait for a later line to close their point; before
// the text they stand in is overwritten, they move into the stores.
void TrackCompiler::KeepPendingTexts()
{
    if (points_.lat.data() != latStore_.data()) {
        latStore_.assign(points_.lat);
        points_.lat = latStore_;
    }
    if (points_.lon.data() != lonStore_.data()) {
        lonStore_.assign(points_.lon);
        points_.lon = lonStore_;
    }
}

// Each tag starts with "<tr", "</tr" (any case), "=\"" (three letters
// before it) or "/>": the text is searched for those and for line feeds, 64
// bytes at a time, and each hit is checked for the tags that can stand
// there. A line without any tag cannot change the scan and is passed over;
// the others are handled once their line ends. No tag contains a line feed,
// so no match can cross lines. Returns how much of the text was handled: all
// of it when final (the text after the last line feed is the last line),
// else up to the last line feed.
size_t TrackCompiler::ScanText(const char* begin, const char* end, bool final)
{
    const char* lineBegin = begin;
    auto found = [&](int tag, const char* at) {
        hits_.push_back({static_cast<uint32_t>(at - lineBegin), static_cast<uint32_t>(tag)});
        tagsInLine_ |= 1u << tag;
    };
    auto endLine = [&](const char* lf) {
        const char* lineEnd = lf > lineBegin && lf[-1] == '\r' ? lf - 1 : lf;
        HandleLine(std::string_view(lineBegin, static_cast<size_t>(lineEnd - lineBegin)), end);
    };
    auto checkTag = [&](const char* p) {
        // Or-ing 0x20 lower-cases a letter and turns nothing else into one.
        switch (*p) {
        case '<': {
            // "<trk>", "<trkpt", "</trk>" or "</trkpt>".
            const char* q = p + 1;
            bool closing = false;
            if (q < end && *q == '/') {
                closing = true;
                ++q;
            }
            if (end - q >= 4 && (q[0] | 0x20) == 't' && (q[1] | 0x20) == 'r' && (q[2] | 0x20) == 'k') {
                if (closing && end - q >= 7 && (q[3] | 0x20) == 's' && (q[4] | 0x20) == 'e' && (q[5] | 0x20) == 'g'
                    && q[6] == '>')
                    segmentEnds_.push_back(static_cast<uint32_t>(p - lineBegin));
                else if (q[3] == '>')
                    found(closing ? kGpxTrkEnd : kGpxTrk, p);
                else if (end - q >= 5 && (q[3] | 0x20) == 'p' && (q[4] | 0x20) == 't'
                         && (!closing || (end - q >= 6 && q[5] == '>')))
                    found(closing ? kGpxTrkptEnd : kGpxTrkpt, p);
            }
            break;
        }
        case '/':
            if (p + 1 < end && p[1] == '>')
                found(kGpxSelfClose, p);
            break;
        default:  // '='
            if (p - lineBegin >= 3 && p + 1 < end && p[1] == '"' && (p[-3] | 0x20) == 'l') {
                // "lat=\"" or "lon=\"".
                char a = static_cast<char>(p[-2] | 0x20), b = static_cast<char>(p[-1] | 0x20);
                if (a == 'a' && b == 't')
                    found(kGpxLat, p - 3);
                else if (a == 'o' && b == 'n')
                    found(kGpxLon, p - 3);
            }
        }
    };
    // One bit per byte from at on. The line feeds are only looked at where
    // tags stand or where a line with tags ends, so most of them cost nothing
    // and the branches depend on tags, not on the text's layout.
    auto handleChunk = [&](const char* at, uint64_t tagHits, uint64_t lineFeeds) {
        for (; tagHits; tagHits &= tagHits - 1) {
            const int i = __builtin_ctzll(tagHits);
            const uint64_t before = lineFeeds & ((uint64_t{1} << i) - 1);
            if (before) {
                if (!hits_.empty() || !segmentEnds_.empty())
                    endLine(at + __builtin_ctzll(before));
                lineBegin = at + (63 - __builtin_clzll(before)) + 1;
                lineFeeds &= ~before;
            }
            checkTag(at + i);
        }
        if (lineFeeds) {
            if (!hits_.empty() || !segmentEnds_.empty())
                endLine(at + __builtin_ctzll(lineFeeds));
            lineBegin = at + (63 - __builtin_clzll(lineFeeds)) + 1;
        }
    };

    const char* p = begin;
#ifdef __SSE2__
    // A tag hit is "<tr" or "</tr" in any case, "=\"" or "/>"; the bytes
    // after each position come from loads one to three bytes on.
    const __m128i lf = _mm_set1_epi8('\n'), lt = _mm_set1_epi8('<'), eq = _mm_set1_epi8('='),
                  slash = _mm_set1_epi8('/'), gt = _mm_set1_epi8('>'), quote = _mm_set1_epi8('"'),
                  t = _mm_set1_epi8('t'), r = _mm_set1_epi8('r'), caseBit = _mm_set1_epi8(0x20);
    auto masks16 = [&](const char* at, uint64_t& lineFeeds) {
        __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2));
        __m128i c3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 3));
        __m128i c2Lower = _mm_or_si128(c2, caseBit);
        __m128i opening = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(c1, caseBit), t), _mm_cmpeq_epi8(c2Lower, r));
        __m128i closing = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(c1, slash), _mm_cmpeq_epi8(c2Lower, t)),
                                        _mm_cmpeq_epi8(_mm_or_si128(c3, caseBit), r));
        __m128i tagStart = _mm_and_si128(_mm_cmpeq_epi8(c0, lt), _mm_or_si128(opening, closing));
        __m128i attribute = _mm_and_si128(_mm_cmpeq_epi8(c0, eq), _mm_cmpeq_epi8(c1, quote));
        __m128i selfClose = _mm_and_si128(_mm_cmpeq_epi8(c0, slash), _mm_cmpeq_epi8(c1, gt));
        lineFeeds = static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(c0, lf)));
        return static_cast<uint64_t>(
            _mm_movemask_epi8(_mm_or_si128(tagStart, _mm_or_si128(attribute, selfClose))));
    };
    for (; end - p >= 64 + 3; p += 64) {
        uint64_t tagHits = 0, lineFeeds = 0;
        for (int k = 0; k < 4; ++k) {
            uint64_t blockFeeds;
            tagHits |= masks16(p + 16 * k, blockFeeds) << (16 * k);
            lineFeeds |= blockFeeds << (16 * k);
        }
        handleChunk(p, tagHits, lineFeeds);
    }
#endif
    // The rest byte by byte, with every possible tag start as a hit.
    while (p < end) {
        const int n = static_cast<int>(std::min<ptrdiff_t>(end - p, 64));
        uint64_t tagHits = 0, lineFeeds = 0;
        for (int i = 0; i < n; ++i) {
            if (p[i] == '\n')
                lineFeeds |= uint64_t{1} << i;
            else if (p[i] == '<' || p[i] == '=' || p[i] == '/')
                tagHits |= uint64_t{1} << i;
        }
        handleChunk(p, tagHits, lineFeeds);
        p += n;
    }

    if (final) {
        if (!hits_.empty() || !segmentEnds_.empty())
            HandleLine(std::string_view(lineBegin, static_cast<size_t>(end - lineBegin)), end);
        return static_cast<size_t>(end - begin);
    }
    hits_.clear();
    tagsInLine_ = 0;
    segmentEnds_.clear();
    return static_cast<size_t>(lineBegin - begin);
}

namespace {

// An attribute value runs from cut to the next quote in the line, the line
// going on after it; without a closing quote the value is empty. Returns
// where the line goes on. The text is readable up to textEnd, which may lie
// beyond the line's end.
size_t TakeAttribute(std::string_view line, size_t cut, const char* textEnd, std::string_view& value)
{
    const char* p = line.data() + cut;
    const char* const lineEnd = line.data() + line.size();
    const char* quote = nullptr;
#ifdef __SSE2__
    // A value's end is seldom at the same distance: sixteen bytes at a time
    // spare the mispredicted exits of a byte loop.
    const __m128i quotes = _mm_set1_epi8('"');
    for (; p < lineEnd && textEnd - p >= 16; p += 16) {
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), quotes)));
        if (mask) {
            quote = p + __builtin_ctz(mask);
            break;
        }
    }
    if (!quote)
#endif
    {
        while (p < lineEnd && *p != '"')
            ++p;
        quote = p;
    }
    if (quote >= lineEnd) {
        value = {};
        return cut;
    }
    const size_t at = static_cast<size_t>(quote - line.data());
    value = line.substr(cut, at - cut);
    return at + 1;
}

}  // namespace

// Where the scan of one line stands: cut is where the not yet scanned rest
// begins. A local object, so that its fields can live in registers.
class TrackCompiler::LineCursor {
public:
    LineCursor(std::string_view line, const char* textEnd, const std::vector<Hit>& hits, unsigned tags)
        : line_(line), textEnd_(textEnd), hits_(hits.data()), count_(hits.size()), tags_(tags)
    {
    }

    // The first occurrence of a tag in the rest of the line.
    size_t Find(GpxTag tag)
    {
        // Most lines hold one or two kinds of tag; the others are not looked for.
        if (!(tags_ >> tag & 1))
            return std::string_view::npos;
        // Entries before next[tag] are other tags or behind the cut, which
        // only moves on.
        size_t& next = next_[tag];
        while (next < count_ && (hits_[next].tag != static_cast<uint32_t>(tag) || hits_[next].pos < cut_))
            ++next;
        return next < count_ ? hits_[next].pos : std::string_view::npos;
    }

    bool CutAfter(GpxTag tag)
    {
        size_t pos = Find(tag);
        if (pos == std::string_view::npos)
            return false;
        cut_ = pos + kGpxTags[tag].size();
        return true;
    }

    void TakeAttribute(std::string_view& value) { cut_ = ::TakeAttribute(line_, cut_, textEnd_, value); }

private:
    std::string_view line_;
    const char* textEnd_;
    const Hit* hits_;
    size_t count_;
    unsigned tags_;
    size_t cut_ = 0;
    std::array<size_t, kGpxTagCount> next_{};
};

// Half of all lines, as a rule, hold one tag: the passes over them need no
// search at all.
class TrackCompiler::OneTagCursor {
public:
    OneTagCursor(std::string_view line, const char* textEnd, Hit hit) : line_(line), textEnd_(textEnd), hit_(hit) {}

    size_t Find(GpxTag tag) const
    {
        return hit_.tag == static_cast<uint32_t>(tag) && hit_.pos >= cut_ ? hit_.pos : std::string_view::npos;
    }

    bool CutAfter(GpxTag tag)
    {
        if (Find(tag) == std::string_view::npos)
            return false;
        cut_ = hit_.pos + kGpxTags[tag].size();
        return true;
    }

    void TakeAttribute(std::string_view& value) { cut_ = ::TakeAttribute(line_, cut_, textEnd_, value); }

private:
    std::string_view line_;
    const char* textEnd_;
    Hit hit_;
    size_t cut_ = 0;
};

// One line and the passes over its pending rest; hits_ holds where its tags
// stand.
void TrackCompiler::HandleLine(std::string_view line, const char* textEnd)
{
    line_ = line;
    nextSegmentEnd_ = 0;
    if (hits_.size() == 1) {
        OneTagCursor cursor(line, textEnd, hits_[0]);
        points_.ScanLine(cursor, *this);
    } else if (!hits_.empty()) {
        LineCursor cursor(line, textEnd, hits_, tagsInLine_);
        points_.ScanLine(cursor, *this);
    }
    // Segment ends after the line's last point end its segment.
    if (nextSegmentEnd_ < segmentEnds_.size())
        segmentEnded_ = true;
    segmentEnds_.clear();
    line_ = {};
    hits_.clear();
    tagsInLine_ = 0;
}

void TrackCompiler::TrackEnd()
{
    track_.body.push_back(kBreakRecord);
    newChain_ = true;
    EndChain();
}

// The points since the last chain's end, if any, form a chain.
void TrackCompiler::EndChain()
{
    const uint32_t begin = track_.chainEnds.empty() ? 0 : track_.chainEnds.back();
    if (track_.points.size() > begin)
        track_.chainEnds.push_back(static_cast<uint32_t>(track_.points.size()));
}

void TrackCompiler::AddTrackPoint(std::string_view lonText, std::string_view latText)
{
    std::optional<double> lon = ParseNumber(lonText);
    if (!lon)
        return;
    std::optional<double> lat = ParseNumber(latText);
    if (!lat)
        return;
    if (segmentEnded_ || nextSegmentEnd_ < segmentEnds_.size()) {
        // The segment ends passed before this point's coordinates, when
        // they stand in this line; else it began on an earlier line.
        const char* at = std::min(lonText.data(), latText.data());
        if (at >= line_.data() && at < line_.data() + line_.size()) {
            const size_t offset = static_cast<size_t>(at - line_.data());
            while (nextSegmentEnd_ < segmentEnds_.size() && segmentEnds_[nextSegmentEnd_] < offset) {
                ++nextSegmentEnd_;
                segmentEnded_ = true;
            }
        }
        if (segmentEnded_) {
            EndChain();
            segmentEnded_ = false;
        }
    }
    if (!newChain_)
        track_.lengthKm += TrackDistance(*lon, *lat, previousLon_, previousLat_);
    previousLon_ = *lon;
    previousLat_ = *lat;
    newChain_ = false;
    track_.points.push_back({*lon, *lat});

    int x = LonToMapX(*lon);
    int y = LatToMapY(*lat);
    if (!OnMap(x, y))
        return;
    RouteRecord point{static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
    if (!track_.body.empty() && track_.body.back() == point)
        return;
    track_.body.push_back(point);
}

bool LengthInRange(long double lengthKm)
{
    // Rounded halves up, the printed length must fit a long long (2^63 is
    // exact in long double); this also turns away infinity and NaN.
    return std::floor(lengthKm + 0.5L) < 0x1p63L && lengthKm >= 0;
}

uint16_t StoredLengthKm(long double lengthKm)
{
    long double rounded = std::nearbyintl(lengthKm);
    return static_cast<uint16_t>(static_cast<unsigned long long>(rounded) & 0xFFFF);
}

long long PrintedLengthKm(long double lengthKm)
{
    return static_cast<long long>(std::floor(lengthKm + 0.5L));
}

std::string LengthField(long double lengthKm) { return PrintedLengthField(PrintedLengthKm(lengthKm)); }

std::string PrintedLengthField(long long printedKm)
{
    char field[32];
    std::snprintf(field, sizeof field, "%5lld km ", printedKm);
    return field;
}

std::string ReportLine(const std::string& fileName, long double lengthKm)
{
    return fileName + "    " + LengthField(lengthKm);
}

namespace {

RideTrackLines TrackLines(uint16_t code, const std::string& name, const CompiledTrack& track,
                          const RideCatalogueFieldsByCode& catalogue)
{
    RideTrackLines lines;
    lines.catalogue = catalogue.Find(code);
    lines.gpxName = track.gpxName;
    lines.gpxTime = track.gpxTime;
    lines.code = code;
    lines.trackFile = name;
    lines.lengthKm = PrintedLengthKm(track.lengthKm);
    lines.trackBytes = track.stamp.size;
    lines.trackModifiedNs = track.stamp.modifiedNs;
    lines.points = track.points;
    lines.chainEnds = track.chainEnds;
    return lines;
}

// A kept track's lines as the old file holds them.
RideTrackLines KeptLines(uint16_t code, const std::string& name, int64_t printedKm, const FileStamp& stamp,
                          uint64_t rowHash, const RideCatalogueFieldsByCode* catalogue = nullptr)
{
    RideTrackLines lines;
    lines.rowHash = rowHash;
    lines.catalogue = catalogue ? catalogue->Find(code) : nullptr;
    lines.code = code;
    lines.trackFile = name;
    lines.lengthKm = printedKm;
    lines.trackBytes = stamp.size;
    lines.trackModifiedNs = stamp.modifiedNs;
    return lines;
}

// Both files complete on disk before either takes its old one's place, the
// database first: a failure up to its commit leaves both old files, one
// after it the new database beside the old lines, and either way the old
// stamps, so the next run reuses nothing it should not. That holds for a
// file updated in place too (its transaction is committed last, or, with a
// reader holding it, its copy renamed last), and the lines rest on the
// stamps only as far as their hashes prove: a ride's row is kept only when
// its track file's size, time and length are those of the track now and
// its content is the one written.
void CommitBoth(RouteDatabaseWriter& database, RouteGeoPackageWriter& lines)
{
    lines.Finish();
    database.Commit();
    lines.Publish();
}

}  // namespace

// Reused routes go to the database in runs rather than one write each, and
// their report lines wait with them: a write that fails still shows after
// the line of the route it failed in, as when each route is written alone.
class KeptRoutes {
public:
    KeptRoutes(RouteDatabaseWriter& database, std::ostream& out) : database_(database), out_(out) {}

    void Add(const std::string& name, std::span<const unsigned char> route, int64_t printedKm)
    {
        bytes_.insert(bytes_.end(), route.begin(), route.end());
        lines_.push_back({name, printedKm, bytes_.size()});
        if (bytes_.size() >= kRunBytes)
            Write();
    }

    void Write()
    {
        if (lines_.empty())
            return;
        const uint64_t start = database_.BytesWritten();
        try {
            database_.AppendEncoded(bytes_);
        } catch (const IoError&) {
            const uint64_t landed = database_.BytesAtFailure() - start;
            for (const Line& line : lines_) {
                out_ << line.name << "    ";
                if (line.end > landed)
                    throw;
                out_ << PrintedLengthField(line.printedKm) << '\n';
            }
            throw;
        }
        for (const Line& line : lines_)
            out_ << line.name << "    " << PrintedLengthField(line.printedKm) << '\n';
        bytes_.clear();
        lines_.clear();
    }

private:
    static constexpr size_t kRunBytes = 1 << 20;
    struct Line {
        std::string name;
        int64_t printedKm;
        uint64_t end;  // where its route ends in bytes_
    };
    RouteDatabaseWriter& database_;
    std::ostream& out_;
    std::vector<unsigned char> bytes_;
    std::vector<Line> lines_;
};

int RunTrackbase(std::ostream& out, std::ostream& err, const TrackbaseOptions& options, TrackbaseCounts* counts)
{
    std::unique_ptr<RouteDatabaseWriter> database;
    std::unique_ptr<RouteGeoPackageWriter> lines;
    const int64_t startNs = FolderTimeNs(".");
    CompileRecord record(startNs);
    try {
        database = std::make_unique<RouteDatabaseWriter>(kRouteDatabaseName);
        const RideCatalogueFieldsByCode catalogue = RideCatalogueFieldsByCode::Load(".");
        std::unique_ptr<PreviousCompile> previous;
        if (!options.full)
            previous = PreviousCompile::Load(kCompileStampsName, kRouteDatabaseName, kRouteGeoPackageName);
        // A compile that reuses another updates its ridemap.gpkg in place
        // when that is still the one it wrote.
        std::vector<RideTrackLines> heldRows;
        if (previous && previous->LinesAsWritten()) {
            heldRows.reserve(previous->Results().size());
            for (const TrackResult& r : previous->Results())
                heldRows.push_back(KeptLines(r.code, TrackFileName(r.code), r.printedKm, r.source, r.rowHash));
        }
        lines = std::make_unique<RouteGeoPackageWriter>(kRouteGeoPackageName,
                                                        previous && previous->LinesAsWritten() ? &heldRows : nullptr);
        if (counts)
            counts->linesUpdated = lines->UpdatesInPlace();
        TrackCompiler compiler;
        int compiled = 0;
        const std::vector<bool> candidates = TrackFileCandidates();
        std::vector<unsigned char> encoded;
        uint64_t written = sizeof kRouteDatabaseSignature;
        KeptRoutes keptRoutes(*database, out);
        for (uint32_t code = 1; code <= kLastRideCode; ++code) {
            if (!candidates[code])
                continue;
            const std::string name = TrackFileName(static_cast<uint16_t>(code));
            // One look-up per name, as before reuse: a run that reuses every
            // track does little else. A file that this process may not read
            // is compiled, so that it fails as always.
            const RegularFileStatus file = LookUpRegularFile(name);
            if (!file.exists)
                continue;
            TrackResult result;
            result.code = static_cast<uint16_t>(code);
            result.source = file.readable ? file.stamp : FileStamp{};
            // A file that may be being written now is read now.
            const TrackResult* kept = previous && file.readable && !IsRacy(file.stamp, startNs)
                                          ? previous->Find(result.code, file.stamp)
                                          : nullptr;
            // A track whose lines the old ridemap.gpkg lacks is read again.
            if (kept && !lines->CopyFromPrevious(KeptLines(result.code, name, kept->printedKm, file.stamp, kept->rowHash, &catalogue)))
                kept = nullptr;
            std::span<const unsigned char> route;
            if (kept) {
                route = previous->Route(*kept);
                result.printedKm = kept->printedKm;
                keptRoutes.Add(name, route, result.printedKm);
                if (counts)
                    ++counts->reused;
            } else {
                keptRoutes.Write();
                // The name shows while the track is read.
                out << name << "    " << std::flush;
                const CompiledTrack& track = compiler.CompileTrack(name);
                if (!LengthInRange(track.lengthKm))
                    throw std::range_error(name + ": track length out of range");
                EncodeRoute(encoded, result.code, StoredLengthKm(track.lengthKm), track.body);
                route = encoded;
                result.printedKm = PrintedLengthKm(track.lengthKm);
                database->AppendEncoded(route);
                lines->Append(TrackLines(result.code, name, track, catalogue));
                out << PrintedLengthField(result.printedKm) << '\n';
            }
            result.pieces[kRouteOutput] = {written, route.size(), ContentHash(route)};
            written += route.size();
            record.Add(result);
            ++compiled;
        }
        keptRoutes.Write();
        CommitBoth(*database, *lines);
        record.SetLineHashes([&](uint16_t code) { return lines->RowHash(code); }, lines->FileHash());
        record.Publish(kCompileStampsName, kRouteDatabaseName, kRouteGeoPackageName);
        out << "Compiled tracks: " << compiled << '\n' << std::flush;
        return 0;
    } catch (const std::runtime_error& e) {
        out << std::flush;
        err << "\ntrackbase: " << e.what() << '\n';
        // A track that cannot be read ends the run, but the routes before it
        // are complete and take the old files' place; after a failed write
        // both old files stay.
        if (database && database->Usable() && lines && lines->Usable()) {
            try {
                CommitBoth(*database, *lines);
                record.SetLineHashes([&](uint16_t code) { return lines->RowHash(code); }, lines->FileHash());
                record.Publish(kCompileStampsName, kRouteDatabaseName, kRouteGeoPackageName);
            } catch (const IoError& publish) {
                err << "trackbase: " << publish.what() << '\n';
            }
        }
        return 1;
    }
}
