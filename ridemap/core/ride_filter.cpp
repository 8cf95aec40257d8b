#include "ridemap/core/ride_filter.h"

#include "common/codepage.h"
#include "common/datevalue.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace {

constexpr int kMaxYear = 9999;
constexpr int kMaxKm = 65535;

// " и еще " folded: the start of a remark that closes a participants line.
const std::string& FoldedRemark()
{
    static const std::string remark = FoldCp1251(Utf8ToCp1251(" и ещё "));
    return remark;
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool ReadNumber(std::string_view text, int max, int& value)
{
    text = Trim(text);
    if (text.empty() || text.size() > 9)
        return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0 && value <= max;
}

// "A-B", "A", "A-" or "-B" into from and to; an open end is `open`.
bool ReadRange(std::string_view text, int max, int open, int& from, int& to)
{
    size_t dash = text.find('-');
    std::string_view first = dash == std::string_view::npos ? text : text.substr(0, dash);
    std::string_view second = dash == std::string_view::npos ? text : text.substr(dash + 1);
    int a = open, b = open;
    if (!Trim(first).empty() && !ReadNumber(first, max, a))
        return false;
    if (!Trim(second).empty() && !ReadNumber(second, max, b))
        return false;
    if (a == open && b == open)
        return false;
    if (a != open && b != open && a > b)
        return false;
    from = a;
    to = b;
    return true;
}

std::string RangeText(int from, int to, int open)
{
    std::string text;
    if (from != open)
        text += std::to_string(from);
    if (from != open && from == to)
        return text;
    text += '-';
    if (to != open)
        text += std::to_string(to);
    return text;
}

}  // namespace

bool RideFilter::IsSet() const { return UsesCatalogue() || kmFrom >= 0 || kmTo >= 0; }

bool RideFilter::UsesCatalogue() const
{
    return yearFrom > 0 || yearTo > 0 || kinds != 0 || !rider.empty() || !name.empty();
}

std::string ApplyFilterOption(RideFilter& filter, std::string_view option)
{
    const size_t equals = option.find('=');
    const std::string_view key = option.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : option.substr(equals + 1);
    const std::string shown(option);
    if (key == "reset") {
        if (equals != std::string_view::npos)
            return "reset takes no value: " + shown;
        filter = RideFilter{};
        return {};
    }
    if (equals == std::string_view::npos)
        return "expected KEY=VALUE: " + shown;
    RideFilter changed = filter;
    if (key == "years") {
        changed.yearFrom = changed.yearTo = 0;
        if (!Trim(value).empty() && !ReadRange(value, kMaxYear, 0, changed.yearFrom, changed.yearTo))
            return "years must be YEAR or FROM-TO: " + shown;
    } else if (key == "km") {
        changed.kmFrom = changed.kmTo = -1;
        if (!Trim(value).empty() && !ReadRange(value, kMaxKm, -1, changed.kmFrom, changed.kmTo))
            return "km must be KM or FROM-TO: " + shown;
    } else if (key == "kinds") {
        changed.kinds = 0;
        std::string_view rest = value;
        while (!Trim(rest).empty()) {
            const size_t comma = rest.find(',');
            const std::string_view name = Trim(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            std::optional<RideKind> kind = RideKindFromName(name);
            if (!kind)
                return "unknown kind \"" + std::string(name)
                       + "\" (day, night, short-trip, long-trip, great-trip, brevet): " + shown;
            changed.kinds |= static_cast<uint8_t>(1u << RideKindIndex(*kind));
        }
    } else if (key == "rider") {
        changed.rider = Utf8ToCp1251(Trim(value));
    } else if (key == "name") {
        changed.name = Utf8ToCp1251(Trim(value));
    } else {
        return "unknown filter key (years, kinds, km, rider, name, reset): " + shown;
    }
    filter = std::move(changed);
    return {};
}

std::vector<std::string> FilterOptions(const RideFilter& filter)
{
    std::vector<std::string> options;
    if (filter.yearFrom > 0 || filter.yearTo > 0)
        options.push_back("years=" + RangeText(filter.yearFrom, filter.yearTo, 0));
    if (filter.kinds != 0) {
        std::string kinds;
        for (RideKind kind : kRideKinds)
            if (filter.kinds & (1u << RideKindIndex(kind)))
                kinds += (kinds.empty() ? "" : ",") + std::string(RideKindName(kind));
        options.push_back("kinds=" + kinds);
    }
    if (filter.kmFrom >= 0 || filter.kmTo >= 0)
        options.push_back("km=" + RangeText(filter.kmFrom, filter.kmTo, -1));
    if (!filter.rider.empty())
        options.push_back("rider=" + Cp1251ToUtf8(filter.rider));
    if (!filter.name.empty())
        options.push_back("name=" + Cp1251ToUtf8(filter.name));
    return options;
}

namespace {

// Calls name(piece) for each name of a participants line; folded is the
// line case-folded, so that the closing remark is found in any case without
// folding each piece anew.
template <typename Name>
void ForEachParticipant(std::string_view line, std::string_view folded, Name&& name)
{
    size_t start = 0;
    while (start < line.size()) {
        size_t end = line.find_first_of(",;", start);
        if (end == std::string_view::npos)
            end = line.size();
        std::string_view piece = line.substr(start, end - start);
        const size_t remark = folded.substr(start, end - start).find(FoldedRemark());
        if (remark != std::string_view::npos)
            piece = piece.substr(0, remark);
        piece = Trim(piece);
        if (!piece.empty())
            name(piece);
        start = end + 1;
    }
}

}  // namespace

std::vector<std::string> SplitParticipants(std::string_view line)
{
    std::vector<std::string> names;
    ForEachParticipant(line, FoldCp1251(line), [&](std::string_view piece) {
        if (std::find(names.begin(), names.end(), piece) == names.end())
            names.emplace_back(piece);
    });
    return names;
}

CatalogueFacts::CatalogueFacts(const RideCatalogue& catalogue) : catalogue_(catalogue), byCode_(65536, -1)
{
    facts_.reserve(catalogue.rides.size());
    for (size_t record = 0; record < catalogue.rides.size(); ++record) {
        const Tveloprobeg& ride = catalogue.rides[record];
        if (byCode_[ride.code] >= 0)
            continue;  // only the first record of a code is ever looked up
        RideFacts facts;
        facts.record = record;
        try {
            const double date = ParseRussianDate(ride.dateText);
            if (date != 0) {
                int month = 0, day = 0;
                DecodeDateValue(date, facts.year, month, day);
            }
        } catch (const ConvertError&) {
            // A date that does not exist gives no year.
        }
        try {
            facts.kind = RideKindOf(ride.header, ride.dateText);
        } catch (const NoCalendarDate&) {
            facts.kind = RideKind::ShortTrip;  // as a trip without a readable range
        }
        facts.foldedRiders = FoldCp1251(ride.participants);
        facts.foldedName = FoldCp1251(ride.name);
        if (facts.year > 0) {
            firstYear_ = firstYear_ == 0 ? facts.year : std::min(firstYear_, facts.year);
            lastYear_ = std::max(lastYear_, facts.year);
        }
        byCode_[ride.code] = static_cast<int32_t>(facts_.size());
        facts_.push_back(std::move(facts));
    }
}

void CatalogueFacts::SplitRiders() const
{
    if (ridersSplit_)
        return;
    std::map<std::string, uint32_t, std::less<>> ids;
    riderStart_.reserve(facts_.size() + 1);
    for (const RideFacts& facts : facts_) {
        const uint32_t first = static_cast<uint32_t>(riderIds_.size());
        riderStart_.push_back(first);
        ForEachParticipant(catalogue_.rides[facts.record].participants, facts.foldedRiders, [&](std::string_view piece) {
            auto found = ids.find(piece);
            if (found == ids.end()) {
                found = ids.emplace(std::string(piece), static_cast<uint32_t>(riderNames_.size())).first;
                riderNames_.emplace_back(piece);
            }
            const auto mine = std::span<const uint32_t>(riderIds_).subspan(first);
            if (std::find(mine.begin(), mine.end(), found->second) == mine.end())
                riderIds_.push_back(found->second);
        });
    }
    riderStart_.push_back(static_cast<uint32_t>(riderIds_.size()));
    ridersSplit_ = true;
}

const std::vector<std::string>& CatalogueFacts::RiderNames() const
{
    SplitRiders();
    return riderNames_;
}

std::span<const uint32_t> CatalogueFacts::Riders(const RideFacts& facts) const
{
    SplitRiders();
    const size_t index = static_cast<size_t>(&facts - facts_.data());
    return std::span<const uint32_t>(riderIds_).subspan(riderStart_[index], riderStart_[index + 1] - riderStart_[index]);
}

const RideFacts* CatalogueFacts::Find(uint16_t code) const
{
    const int32_t index = byCode_[code];
    return index < 0 ? nullptr : &facts_[static_cast<size_t>(index)];
}

bool CatalogueFacts::Matches(const RideFilter& filter, uint16_t code, uint16_t km) const
{
    if (filter.kmFrom >= 0 && km < filter.kmFrom)
        return false;
    if (filter.kmTo >= 0 && km > filter.kmTo)
        return false;
    if (!filter.UsesCatalogue())
        return true;
    const RideFacts* facts = Find(code);
    if (facts == nullptr)
        return false;
    if (filter.yearFrom > 0 || filter.yearTo > 0) {
        if (facts->year == 0 || (filter.yearFrom > 0 && facts->year < filter.yearFrom)
            || (filter.yearTo > 0 && facts->year > filter.yearTo))
            return false;
    }
    if (filter.kinds != 0 && !(filter.kinds & (1u << RideKindIndex(facts->kind))))
        return false;
    if (!filter.rider.empty() && facts->foldedRiders.find(FoldCp1251(filter.rider)) == std::string::npos)
        return false;
    if (!filter.name.empty() && facts->foldedName.find(FoldCp1251(filter.name)) == std::string::npos)
        return false;
    return true;
}
