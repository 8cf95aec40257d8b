// Every text is folded once when the search is made; a query is folded and
// then compared with each entry's texts by plain substring search, which
// for the club's few thousand rides and the region's towns takes well under
// a keystroke's time. A ride's participants are split into names as the
// statistics split them, so that the answer can name the participant found.
#include "ridemap/core/place_search.h"

#include "ridemap/core/ride_filter.h"

#include "common/codepage.h"
#include "common/ridecode.h"
#include "common/textio.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace {

constexpr int kNoMatch = std::numeric_limits<int>::max();

// Letters and digits of code page 1251: a word goes on over them.
bool IsWordByte(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b >= 0xC0 || b == 0xA8
           || b == 0xB8;
}

// 0 equal, 1 begins with the query, 2 a word begins with it, 3 holds it.
int Rank(std::string_view text, std::string_view query)
{
    size_t at = text.find(query);
    if (at == std::string_view::npos)
        return kNoMatch;
    if (text.size() == query.size())
        return 0;
    if (at == 0)
        return 1;
    for (; at != std::string_view::npos; at = text.find(query, at + 1)) {
        if (!IsWordByte(text[at - 1]))
            return 2;
    }
    return 3;
}

}  // namespace

PlaceSearch::PlaceSearch(std::vector<SearchTown> towns, const RideCatalogue& catalogue,
                         std::span<const uint16_t> rideCodes)
{
    std::sort(towns.begin(), towns.end(), [](const SearchTown& a, const SearchTown& b) { return a.name < b.name; });
    for (SearchTown& town : towns) {
        Entry entry;
        entry.kind = FoundKind::Town;
        entry.label = town.name;
        entry.at = town.at;
        entry.foldedName = FoldCp1251(Utf8ToCp1251(town.name));
        entries_.push_back(std::move(entry));
    }

    std::unordered_map<uint16_t, const Tveloprobeg*> records;
    for (const Tveloprobeg& ride : catalogue.rides)
        records.try_emplace(ride.code, &ride);
    std::vector<uint16_t> codes(rideCodes.begin(), rideCodes.end());
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    for (uint16_t code : codes) {
        Entry entry;
        entry.kind = FoundKind::Ride;
        entry.label = RideCodeText(code);
        entry.code = code;
        entry.foldedCode = FoldCp1251(entry.label);
        const auto record = records.find(code);
        if (record != records.end()) {
            const Tveloprobeg& ride = *record->second;
            if (!ride.name.empty())
                entry.label += " " + Cp1251ToUtf8(ride.name);
            const std::string date(TrimBlanks(ride.dateText));
            if (!date.empty())
                entry.label += " (" + Cp1251ToUtf8(date) + ")";
            entry.foldedName = FoldCp1251(ride.name);
            entry.foldedRiders = FoldCp1251(ride.participants);
            entry.riders = ride.participants;
        }
        entries_.push_back(std::move(entry));
    }
}

std::vector<FoundPlace> PlaceSearch::Find(std::string_view query, size_t limit) const
{
    const std::string typed(TrimBlanks(query));
    if (typed.empty())
        return {};
    // What the code page cannot write is in no text: the conversion's "?"
    // must not match a question mark.
    const std::string cp1251 = Utf8ToCp1251(typed);
    if (Cp1251ToUtf8(cp1251) != typed)
        return {};
    const std::string folded = FoldCp1251(cp1251);

    struct Candidate {
        int rank;
        size_t entry;
        std::string rider;  // the participant found, code page 1251
    };
    std::vector<Candidate> found;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        int rank = std::min(Rank(entry.foldedCode, folded), Rank(entry.foldedName, folded));
        std::string rider;
        if (entry.foldedRiders.find(folded) != std::string::npos) {
            for (const std::string& name : SplitParticipants(entry.riders)) {
                const int byName = Rank(FoldCp1251(name), folded);
                if (byName < rank) {
                    rank = byName;
                    rider = name;
                }
            }
            // Found across a separator only: still a match, the weakest.
            if (rank == kNoMatch)
                rank = 3;
        }
        if (rank != kNoMatch)
            found.push_back({rank, i, std::move(rider)});
    }
    // Entries are in their final order already: towns by name, rides by code.
    std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
    if (found.size() > limit)
        found.resize(limit);

    std::vector<FoundPlace> places;
    places.reserve(found.size());
    for (const Candidate& candidate : found) {
        const Entry& entry = entries_[candidate.entry];
        FoundPlace place{entry.kind, entry.label, entry.at, entry.code};
        if (!candidate.rider.empty())
            place.label += " — " + Cp1251ToUtf8(candidate.rider);
        places.push_back(std::move(place));
    }
    return places;
}
