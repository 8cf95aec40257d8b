#include "trackbase/track_compiler.h"

#include "common/geodesy.h"
#include "common/ioerror.h"
#include "common/numtext.h"
#include "common/ridecode.h"
#include "common/textio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <array>
#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstdio>
#include <ostream>

namespace {

constexpr uint16_t kLastRideCode = 19999;

}  // namespace

const std::array<std::string_view, TrackCompiler::kTagCount> TrackCompiler::kTags = {
    "<trk>", "<trkpt", "</trk>", "</trkpt>", "/>", "lat=\"", "lon=\""};

void TrackCompiler::Reset()
{
    track_.body.clear();
    track_.lengthKm = 0;
    newChain_ = true;
    state_ = 0;
    hits_.clear();
    latText_ = {};
    lonText_ = {};
}

namespace {

constexpr size_t kReadBlock = 1 << 20;

struct FileDescriptor {
    int fd;
    ~FileDescriptor() { ::close(fd); }
};

}  // namespace

const CompiledTrack& TrackCompiler::CompileTrack(const std::string& path)
{
    Reset();
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        ThrowIoError(path, errno);
    if (!buffer_) {
        buffer_.reset(new char[kReadBlock]);
        capacity_ = kReadBlock;
    }
    size_t have = 0;
    for (;;) {
        if (have == capacity_) {
            // One line longer than the buffer: make room for all of it.
            std::unique_ptr<char[]> bigger(new char[capacity_ * 2]);
            std::memcpy(bigger.get(), buffer_.get(), have);
            buffer_ = std::move(bigger);
            capacity_ *= 2;
        }
        ssize_t n = ::read(file.fd, buffer_.get() + have, capacity_ - have);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowIoError(path, errno);
        }
        if (n == 0) {
            ScanText(buffer_.get(), buffer_.get() + have, true);
            break;
        }
        const char* fresh = buffer_.get() + have;
        have += static_cast<size_t>(n);
        // Only whole lines are scanned; the rest waits for the next block.
        const void* lastLf = memrchr(fresh, '\n', static_cast<size_t>(n));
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
    ScanText(gpx.data(), gpx.data() + gpx.size(), true);
    return track_;
}

// Lat and lon texts may wait for a later line to close their point; before
// the text they stand in is overwritten, they move into the stores.
void TrackCompiler::KeepPendingTexts()
{
    if (latText_.data() != latStore_.data()) {
        latStore_.assign(latText_);
        latText_ = latStore_;
    }
    if (lonText_.data() != lonStore_.data()) {
        lonStore_.assign(lonText_);
        lonText_ = lonStore_;
    }
}

// Each tag starts with "<t", "</t", "=\"" (three letters before it) or "/>":
// the text is searched for those and for line feeds only (sixteen bytes at
// a time where the processor allows), and each hit is checked for the tags
// that can stand there. A line without any tag cannot change the scan and
// is passed over; the others are handled once their line ends. No tag
// contains a line feed, so no match can cross lines. Returns how much of the
// text was handled: all of it when final (the text after the last line feed
// is the last line), else up to the last line feed.
size_t TrackCompiler::ScanText(const char* begin, const char* end, bool final)
{
    const char* lineBegin = begin;
    auto found = [&](int tag, const char* at) {
        hits_.push_back({static_cast<uint32_t>(at - lineBegin), static_cast<uint32_t>(tag)});
    };
    auto endLine = [&](const char* lf) {
        if (!hits_.empty()) {
            const char* lineEnd = lf > lineBegin && lf[-1] == '\r' ? lf - 1 : lf;
            HandleLine(std::string_view(lineBegin, static_cast<size_t>(lineEnd - lineBegin)));
        }
        lineBegin = lf + 1;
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
                if (q[3] == '>')
                    found(closing ? kTrkClose : kTrkOpen, p);
                else if (end - q >= 5 && (q[3] | 0x20) == 'p' && (q[4] | 0x20) == 't'
                         && (!closing || (end - q >= 6 && q[5] == '>')))
                    found(closing ? kTrkptClose : kTrkptOpen, p);
            }
            break;
        }
        case '/':
            if (p + 1 < end && p[1] == '>')
                found(kSelfClose, p);
            break;
        default:  // '='
            if (p - lineBegin >= 3 && p + 1 < end && p[1] == '"' && (p[-3] | 0x20) == 'l') {
                // "lat=\"" or "lon=\"".
                char a = static_cast<char>(p[-2] | 0x20), b = static_cast<char>(p[-1] | 0x20);
                if (a == 'a' && b == 't')
                    found(kLatAttr, p - 3);
                else if (a == 'o' && b == 'n')
                    found(kLonAttr, p - 3);
            }
        }
    };
    // The hits of sixteen bytes, in order. Most line feeds end lines without
    // tags; they only move the line start, to the last of them.
    auto handleBlock = [&](const char* at, unsigned tagHits, unsigned lineFeeds) {
        if (!tagHits) {
            if (lineFeeds) {
                endLine(at + __builtin_ctz(lineFeeds));
                lineBegin = at + (31 - __builtin_clz(lineFeeds)) + 1;
            }
            return;
        }
        for (unsigned mask = tagHits | lineFeeds; mask; mask &= mask - 1) {
            unsigned i = static_cast<unsigned>(__builtin_ctz(mask));
            if (lineFeeds >> i & 1)
                endLine(at + i);
            else
                checkTag(at + i);
        }
    };

    const char* p = begin;
#ifdef __SSE2__
    // A tag hit is "<t" or "</t" in any case, "=\"" or "/>"; the bytes after
    // each position come from loads one and two bytes on.
    const __m128i lf = _mm_set1_epi8('\n'), lt = _mm_set1_epi8('<'), eq = _mm_set1_epi8('='),
                  slash = _mm_set1_epi8('/'), gt = _mm_set1_epi8('>'), quote = _mm_set1_epi8('"'),
                  t = _mm_set1_epi8('t'), caseBit = _mm_set1_epi8(0x20);
    auto masks = [&](const char* at, unsigned& lineFeeds) {
        __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2));
        __m128i c1IsT = _mm_cmpeq_epi8(_mm_or_si128(c1, caseBit), t);
        __m128i c1IsSlash = _mm_cmpeq_epi8(c1, slash);
        __m128i c2IsT = _mm_cmpeq_epi8(_mm_or_si128(c2, caseBit), t);
        __m128i tagStart = _mm_and_si128(_mm_cmpeq_epi8(c0, lt),
                                         _mm_or_si128(c1IsT, _mm_and_si128(c1IsSlash, c2IsT)));
        __m128i attribute = _mm_and_si128(_mm_cmpeq_epi8(c0, eq), _mm_cmpeq_epi8(c1, quote));
        __m128i selfClose = _mm_and_si128(_mm_cmpeq_epi8(c0, slash), _mm_cmpeq_epi8(c1, gt));
        lineFeeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(c0, lf)));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(tagStart, _mm_or_si128(attribute, selfClose))));
    };
    for (; end - p >= 18; p += 16) {
        unsigned lineFeeds;
        unsigned tagHits = masks(p, lineFeeds);
        handleBlock(p, tagHits, lineFeeds);
    }
    if (p < end && end - begin >= 18) {
        // The last bytes through a final load that ends two bytes early and
        // so sees the text's last two bytes only as followers; those two are
        // checked one by one below.
        const char* last = end - 18;
        const unsigned shift = static_cast<unsigned>(p - last);
        unsigned lineFeeds;
        unsigned tagHits = masks(last, lineFeeds) >> shift << shift;
        handleBlock(last, tagHits, lineFeeds >> shift << shift);
        p = std::max(p, end - 2);
    }
#endif
    for (; p < end; ++p) {
        if (*p == '\n')
            endLine(p);
        else if (*p == '<' || *p == '=' || *p == '/')
            checkTag(p);
    }

    if (final) {
        if (!hits_.empty())
            HandleLine(std::string_view(lineBegin, static_cast<size_t>(end - lineBegin)));
        return static_cast<size_t>(end - begin);
    }
    hits_.clear();
    return static_cast<size_t>(lineBegin - begin);
}

// The first occurrence of a tag in the rest of the line (from cut_ on).
size_t TrackCompiler::Find(int tag)
{
    size_t& next = cursor_[tag];
    while (next < hits_.size() && (hits_[next].tag != static_cast<uint32_t>(tag) || hits_[next].pos < cut_))
        ++next;
    return next < hits_.size() ? hits_[next].pos : std::string_view::npos;
}

bool TrackCompiler::CutAfter(int tag)
{
    size_t pos = Find(tag);
    if (pos == std::string_view::npos)
        return false;
    cut_ = pos + kTags[tag].size();
    return true;
}

// An attribute value runs to the next quote, the line going on after it;
// without a closing quote the value is empty.
void TrackCompiler::TakeAttribute(std::string_view& value)
{
    // Values are short: a plain loop beats a library call. A line cannot
    // make this search long more than once, as every later attribute tag
    // would itself hold a quote.
    const char* p = line_.data() + cut_;
    const char* const lineEnd = line_.data() + line_.size();
    while (p < lineEnd && *p != '"')
        ++p;
    if (p == lineEnd) {
        value = {};
        return;
    }
    const size_t quote = static_cast<size_t>(p - line_.data());
    value = line_.substr(cut_, quote - cut_);
    cut_ = quote + 1;
}

// One line and the passes over its pending rest, until a pass finds nothing;
// hits_ holds where its tags stand.
void TrackCompiler::HandleLine(std::string_view line)
{
    line_ = line;
    cut_ = 0;
    cursor_.fill(0);

    bool pending = true;
    while (pending) {
        pending = false;
        if (state_ == 0 && CutAfter(kTrkOpen)) {
            pending = true;
            state_ = 1;
        }
        if (state_ == 1 && CutAfter(kTrkptOpen)) {
            pending = true;
            state_ = 2;
            // A point's position comes from its own start tag only.
            latText_ = {};
            lonText_ = {};
        }
        if (state_ == 1 && CutAfter(kTrkClose)) {
            track_.body.push_back(kBreakRecord);
            pending = true;
            newChain_ = true;
            state_ = 0;
        }
        if (state_ == 2) {
            // Both attribute orders: take them in the order they stand.
            size_t latPos = Find(kLatAttr);
            size_t lonPos = Find(kLonAttr);
            bool lonFirst = lonPos != std::string_view::npos
                            && (latPos == std::string_view::npos || lonPos < latPos);
            for (int i = 0; i < 2; ++i) {
                bool takeLon = (i == 0) == lonFirst;
                if (CutAfter(takeLon ? kLonAttr : kLatAttr)) {
                    TakeAttribute(takeLon ? lonText_ : latText_);
                    pending = true;
                }
            }
        }
        if (state_ == 2 && CutAfter(kTrkptClose)) {
            if (!lonText_.empty() && !latText_.empty())
                AddTrackPoint(lonText_, latText_);
            pending = true;
            state_ = 1;
        }
        if (state_ == 2 && CutAfter(kSelfClose)) {
            if (!lonText_.empty() && !latText_.empty())
                AddTrackPoint(lonText_, latText_);
            pending = true;
            state_ = 1;
        }
    }
    hits_.clear();
}

void TrackCompiler::AddTrackPoint(std::string_view lonText, std::string_view latText)
{
    std::optional<double> lon = ParseNumber(lonText);
    if (!lon)
        return;
    std::optional<double> lat = ParseNumber(latText);
    if (!lat)
        return;
    if (!newChain_)
        track_.lengthKm += TrackDistance(*lon, *lat, previousLon_, previousLat_);
    previousLon_ = *lon;
    previousLat_ = *lat;
    newChain_ = false;

    int x = LonToMapX(*lon);
    int y = LatToMapY(*lat);
    if (!OnMap(x, y))
        return;
    RouteRecord point{static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
    if (!track_.body.empty() && track_.body.back() == point)
        return;
    track_.body.push_back(point);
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

std::string LengthField(long double lengthKm)
{
    char field[32];
    std::snprintf(field, sizeof field, "%5lld km ", PrintedLengthKm(lengthKm));
    return field;
}

std::string ReportLine(const std::string& fileName, long double lengthKm)
{
    return fileName + "    " + LengthField(lengthKm);
}

int RunTrackbase(std::ostream& out, std::ostream& err)
{
    try {
        CreateRouteDatabase(kRouteDatabaseName);
        TrackCompiler compiler;
        int compiled = 0;
        for (uint32_t code = 1; code <= kLastRideCode; ++code) {
            const std::string name = TrackFileName(static_cast<uint16_t>(code));
            if (!IsRegularFile(name))
                continue;
            out << name << "    " << std::flush;
            const CompiledTrack& track = compiler.CompileTrack(name);
            AppendRoute(kRouteDatabaseName, static_cast<uint16_t>(code),
                        StoredLengthKm(track.lengthKm), track.body);
            out << LengthField(track.lengthKm) << '\n';
            ++compiled;
        }
        out << "Compiled tracks: " << compiled << '\n' << std::flush;
        return 0;
    } catch (const IoError& e) {
        out << std::flush;
        err << "\ntrackbase: " << e.what() << '\n';
        return 1;
    }
}
