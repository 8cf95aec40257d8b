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
    latText_.clear();
    lonText_.clear();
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
    bool anyTag = false;
    auto found = [&](int tag, const char* at) {
        found_[tag].push_back(static_cast<uint32_t>(at - lineBegin));
        anyTag = true;
    };
    auto check = [&](const char* p) {
        // Or-ing 0x20 lower-cases a letter and turns nothing else into one.
        switch (*p) {
        case '\n':
            if (anyTag) {
                const char* lineEnd = p > lineBegin && p[-1] == '\r' ? p - 1 : p;
                HandleLine(std::string_view(lineBegin, static_cast<size_t>(lineEnd - lineBegin)));
                anyTag = false;
            }
            lineBegin = p + 1;
            break;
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

    const char* p = begin;
#ifdef __SSE2__
    // A hit is a line feed, "<t" or "</t" in any case, "=\"" or "/>"; the
    // bytes after each position come from loads one and two bytes on.
    const __m128i lf = _mm_set1_epi8('\n'), lt = _mm_set1_epi8('<'), eq = _mm_set1_epi8('='),
                  slash = _mm_set1_epi8('/'), gt = _mm_set1_epi8('>'), quote = _mm_set1_epi8('"'),
                  t = _mm_set1_epi8('t'), caseBit = _mm_set1_epi8(0x20);
    auto hitMask = [&](const char* at) {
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
        __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c0, lf), tagStart),
                                    _mm_or_si128(attribute, selfClose));
        return static_cast<unsigned>(_mm_movemask_epi8(hits));
    };
    for (; end - p >= 18; p += 16) {
        for (unsigned mask = hitMask(p); mask; mask &= mask - 1)
            check(p + __builtin_ctz(mask));
    }
    if (p < end && end - begin >= 18) {
        // The last bytes through a final load that ends two bytes early and
        // so sees the text's last two bytes only as followers; those two are
        // checked one by one below.
        const char* last = end - 18;
        for (unsigned mask = hitMask(last) >> (p - last) << (p - last); mask; mask &= mask - 1)
            check(last + __builtin_ctz(mask));
        p = std::max(p, end - 2);
    }
#endif
    for (; p < end; ++p)
        if (*p == '\n' || *p == '<' || *p == '=' || *p == '/')
            check(p);

    if (final) {
        if (anyTag)
            HandleLine(std::string_view(lineBegin, static_cast<size_t>(end - lineBegin)));
        return static_cast<size_t>(end - begin);
    }
    if (anyTag) {
        for (auto& list : found_)
            list.clear();
    }
    return static_cast<size_t>(lineBegin - begin);
}

// The first occurrence of a tag in the rest of the line (from cut_ on).
size_t TrackCompiler::Find(int tag)
{
    const auto& list = found_[tag];
    size_t& next = nextFound_[tag];
    while (next < list.size() && list[next] < cut_)
        ++next;
    return next < list.size() ? list[next] : std::string_view::npos;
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
void TrackCompiler::TakeAttribute(std::string& value)
{
    size_t quote = line_.find('"', cut_);
    if (quote == std::string_view::npos) {
        value.clear();
        return;
    }
    value.assign(line_.substr(cut_, quote - cut_));
    cut_ = quote + 1;
}

// One line and the passes over its pending rest, until a pass finds nothing;
// found_ holds where its tags stand.
void TrackCompiler::HandleLine(std::string_view line)
{
    line_ = line;
    cut_ = 0;
    nextFound_.fill(0);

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
            latText_.clear();
            lonText_.clear();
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
    for (auto& list : found_)
        list.clear();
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
