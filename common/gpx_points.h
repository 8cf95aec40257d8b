#pragma once
// The track points of a GPX text, read line by line with no XML parser, so
// that whatever layout a GPS tool writes is taken the same way.
//
// The grammar. Each line, lower-cased, is scanned in passes; a pass tries
// the steps below in this order on the rest of the line, each step that
// finds its tag cuts the rest after the tag's first occurrence, and the line
// is passed again while a pass found something, so several tags on one line
// are all taken and the rest only shrinks:
//   outside a track:  "<trk>"    -> in a track (a height read: its text "0")
//   in a track:       "<trkpt"   -> in a point, its lat and lon texts emptied
//                     "</trk>"   -> outside; the caller's TrackEnd()
//   in a point:       lat=" and lon=" in the order they stand, each taking
//                     the text up to the next quote (empty without one);
//                     "<ele>" up to "</ele>" when elevations are read;
//                     "<time>" up to "</time>" when times are read, if it
//                     stands before the point's end ("</trkpt>" or "/>"),
//                     so that reading times never changes which points
//                     are taken; a point's time is its own, emptied at
//                     its "<trkpt";
//                     "</trkpt>", else "/>" -> in a track; the caller's
//                     Point() when both lat and lon texts are non-empty.
// A point's position thus comes from its own start tag only, in either
// attribute order; an elevation carries over to the next point of the track.
//
// Where the text stands and how its tags are found is the cursor's business,
// so that the compiler can feed it the tags its block scan recorded and the
// viewer plain string searches. A cursor has
//   size_t Find(GpxTag)                first occurrence in the rest, or npos
//   bool CutAfter(GpxTag)              cut after it; false when absent
//   void TakeAttribute(Text&)          the value after lat=" or lon="
//   void TakeElevation(Text&)          the value after <ele> (if elevations)
//   void TakeTime(Text&)               the value after <time> (if times)
// and a sink has TrackEnd() and Point(lon, lat, ele), or Point(lon, lat,
// ele, time) when times are read.
#include <array>
#include <cstddef>
#include <string_view>

enum GpxTag {
    kGpxTrk,
    kGpxTrkpt,
    kGpxTrkEnd,
    kGpxTrkptEnd,
    kGpxSelfClose,
    kGpxLat,
    kGpxLon,
    kGpxEle,
    kGpxEleEnd,
    kGpxTime,
    kGpxTimeEnd,
    kGpxTagCount
};

inline constexpr std::array<std::string_view, kGpxTagCount> kGpxTags = {
    "<trk>", "<trkpt", "</trk>", "</trkpt>", "/>", "lat=\"", "lon=\"", "<ele>", "</ele>", "<time>", "</time>",
};

enum class GpxScanState { kOutsideTrack, kInTrack, kInPoint };

// Text is what the cursor hands out for a value (a view or a string);
// kReadsElevation switches the "<ele>" step on: the compiler does not read
// heights, and taking "<ele>" would move its cut past tags it must see.
// kReadsTime switches the "<time>" step on.
template <typename Text, bool kReadsElevation, bool kReadsTime = false>
class GpxPointReader {
public:
    // One line (or the rest of one) and its passes, until a pass finds nothing.
    template <typename Cursor, typename Sink>
    void ScanLine(Cursor& cursor, Sink& sink)
    {
        bool pending = true;
        while (pending) {
            pending = false;
            if (state == GpxScanState::kOutsideTrack && cursor.CutAfter(kGpxTrk)) {
                if constexpr (kReadsElevation)
                    ele = Text("0");
                state = GpxScanState::kInTrack;
                pending = true;
            }
            if (state == GpxScanState::kInTrack && cursor.CutAfter(kGpxTrkpt)) {
                lat = Text();
                lon = Text();
                if constexpr (kReadsTime)
                    time = Text();
                state = GpxScanState::kInPoint;
                pending = true;
            }
            if (state == GpxScanState::kInTrack && cursor.CutAfter(kGpxTrkEnd)) {
                sink.TrackEnd();
                state = GpxScanState::kOutsideTrack;
                pending = true;
            }
            if (state != GpxScanState::kInPoint)
                continue;
            const size_t latPos = cursor.Find(kGpxLat);
            const size_t lonPos = cursor.Find(kGpxLon);
            const bool lonFirst = lonPos != std::string_view::npos
                                  && (latPos == std::string_view::npos || lonPos < latPos);
            for (int i = 0; i < 2; ++i) {
                const bool takeLon = (i == 0) == lonFirst;
                if (cursor.CutAfter(takeLon ? kGpxLon : kGpxLat)) {
                    cursor.TakeAttribute(takeLon ? lon : lat);
                    pending = true;
                }
            }
            if constexpr (kReadsElevation) {
                if (cursor.CutAfter(kGpxEle)) {
                    cursor.TakeElevation(ele);
                    pending = true;
                }
            }
            if constexpr (kReadsTime) {
                const size_t at = cursor.Find(kGpxTime);
                if (at != std::string_view::npos && at < cursor.Find(kGpxTrkptEnd)
                    && at < cursor.Find(kGpxSelfClose)) {
                    cursor.CutAfter(kGpxTime);
                    cursor.TakeTime(time);
                    pending = true;
                }
            }
            if (cursor.CutAfter(kGpxTrkptEnd) || cursor.CutAfter(kGpxSelfClose)) {
                if (!lon.empty() && !lat.empty()) {
                    if constexpr (kReadsTime)
                        sink.Point(lon, lat, ele, time);
                    else
                        sink.Point(lon, lat, ele);
                }
                state = GpxScanState::kInTrack;
                pending = true;
            }
        }
    }

    GpxScanState state = GpxScanState::kOutsideTrack;
    // The texts of the point being read; they carry over to the next line.
    Text lat{};
    Text lon{};
    Text ele{};
    Text time{};
};
