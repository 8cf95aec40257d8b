#include "ridemap/core/ride_filter.h"

#include "common/codepage.h"
#include "common/datevalue.h"

#include <algorithm>
#include <array>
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

constexpr std::array<const char*, kRideKinds.size()> kKindCaptions = {
    "однодневный велопробег", "ночной велопробег",   "поход до 4 дней",
    "поход от 5 до 20 дней",  "поход более 20 дней", "бревет"};

const FilterCriterion kCriteria[] = {
    {.key = "years", .example = "years=2024-2025", .caption = "Годы:", .kind = CriterionKind::Years,
     .catalogue = true, .from = &RideFilter::yearFrom, .to = &RideFilter::yearTo, .open = 0, .max = kMaxYear,
     .fromWord = "с", .toWord = "по", .error = "years must be YEAR or FROM-TO"},
    {.key = "kinds", .example = "kinds=brevet,night", .caption = "Виды (ни одного — все):",
     .kind = CriterionKind::Kinds, .catalogue = true},
    {.key = "km", .example = "km=100-300", .caption = "Длина, км:", .kind = CriterionKind::Number,
     .catalogue = false, .from = &RideFilter::kmFrom, .to = &RideFilter::kmTo, .open = -1, .max = kMaxKm,
     .fromWord = "от", .toWord = "до", .error = "km must be KM or FROM-TO"},
    {.key = "rider", .example = "rider=NAME", .caption = "Участник:", .kind = CriterionKind::Text,
     .catalogue = true, .text = &RideFilter::rider, .placeholder = "часть имени, например Павлов",
     .exact = &RideFilter::riderExact},
    {.key = "name", .example = "name=TEXT", .caption = "В названии:", .kind = CriterionKind::Text,
     .catalogue = true, .text = &RideFilter::name, .placeholder = "часть названия, например кольцо"},
};

constexpr char kReset[] = "reset";

bool CriterionSet(const FilterCriterion& c, const RideFilter& filter)
{
    switch (c.kind) {
    case CriterionKind::Years:
    case CriterionKind::Number:
        return filter.*c.from != c.open || filter.*c.to != c.open;
    case CriterionKind::Kinds:
        return filter.kinds != 0;
    case CriterionKind::Text:
        return !(filter.*c.text).empty();
    }
    return false;
}

void ClearCriterion(const FilterCriterion& c, RideFilter& filter)
{
    switch (c.kind) {
    case CriterionKind::Years:
    case CriterionKind::Number:
        filter.*c.from = filter.*c.to = c.open;
        break;
    case CriterionKind::Kinds:
        filter.kinds = 0;
        break;
    case CriterionKind::Text:
        (filter.*c.text).clear();
        if (c.exact)
            filter.*c.exact = false;
        break;
    }
}

// Reads the value into the cleared criterion; an error message when it does not read.
std::string ReadCriterion(const FilterCriterion& c, RideFilter& filter, std::string_view value)
{
    switch (c.kind) {
    case CriterionKind::Years:
    case CriterionKind::Number:
        if (!Trim(value).empty() && !ReadRange(value, c.max, c.open, filter.*c.from, filter.*c.to))
            return c.error;
        break;
    case CriterionKind::Kinds:
        while (!Trim(value).empty()) {
            const size_t comma = value.find(',');
            const std::string_view name = Trim(value.substr(0, comma));
            value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
            std::optional<RideKind> kind = RideKindFromName(name);
            if (!kind)
                return "unknown kind \"" + std::string(name) + "\" (" + RideKindNames(", ") + ")";
            filter.kinds |= static_cast<uint8_t>(1u << RideKindIndex(*kind));
        }
        break;
    case CriterionKind::Text:
        SetTextCriterion(c, filter, value);
        break;
    }
    return {};
}

std::string CriterionValue(const FilterCriterion& c, const RideFilter& filter)
{
    switch (c.kind) {
    case CriterionKind::Years:
    case CriterionKind::Number:
        return RangeText(filter.*c.from, filter.*c.to, c.open);
    case CriterionKind::Kinds: {
        std::string kinds;
        for (RideKind kind : kRideKinds)
            if (filter.kinds & (1u << RideKindIndex(kind)))
                kinds += (kinds.empty() ? "" : ",") + std::string(RideKindName(kind));
        return kinds;
    }
    case CriterionKind::Text:
        return TextCriterionValue(c, filter);
    }
    return {};
}

}  // namespace

std::span<const FilterCriterion> FilterCriteria() { return kCriteria; }

std::string FilterKeyExamples()
{
    std::string text;
    for (const FilterCriterion& c : kCriteria)
        text += std::string(c.example) + " ";
    return text + kReset;
}

std::string RideKindNames(std::string_view separator)
{
    std::string text;
    for (RideKind kind : kRideKinds)
        text += (text.empty() ? "" : std::string(separator)) + std::string(RideKindName(kind));
    return text;
}

const char* RideKindCaption(RideKind kind) { return kKindCaptions[RideKindIndex(kind)]; }

bool RideFilter::IsSet() const
{
    return std::any_of(std::begin(kCriteria), std::end(kCriteria),
                       [this](const FilterCriterion& c) { return CriterionSet(c, *this); });
}

bool RideFilter::UsesCatalogue() const
{
    return std::any_of(std::begin(kCriteria), std::end(kCriteria),
                       [this](const FilterCriterion& c) { return c.catalogue && CriterionSet(c, *this); });
}

std::string TextCriterionValue(const FilterCriterion& criterion, const RideFilter& filter)
{
    const std::string& text = filter.*criterion.text;
    return criterion.exact && filter.*criterion.exact ? "\"" + text + "\"" : text;
}

void SetTextCriterion(const FilterCriterion& criterion, RideFilter& filter, std::string_view value)
{
    value = Trim(value);
    const bool quoted = criterion.exact && value.size() >= 2 && value.front() == '"' && value.back() == '"';
    if (quoted)
        value = value.substr(1, value.size() - 2);
    filter.*criterion.text = std::string(value);
    if (criterion.exact)
        filter.*criterion.exact = quoted && !value.empty();
}

std::string ApplyFilterOption(RideFilter& filter, std::string_view option)
{
    const size_t equals = option.find('=');
    const std::string_view key = option.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : option.substr(equals + 1);
    const std::string shown(option);
    if (key == kReset) {
        if (equals != std::string_view::npos)
            return "reset takes no value: " + shown;
        filter = RideFilter{};
        return {};
    }
    if (equals == std::string_view::npos)
        return "expected KEY=VALUE: " + shown;
    for (const FilterCriterion& c : kCriteria) {
        if (key != c.key)
            continue;
        RideFilter changed = filter;
        ClearCriterion(c, changed);
        const std::string error = ReadCriterion(c, changed, value);
        if (!error.empty())
            return error + ": " + shown;
        filter = std::move(changed);
        return {};
    }
    std::string keys;
    for (const FilterCriterion& c : kCriteria)
        keys += std::string(c.key) + ", ";
    return "unknown filter key (" + keys + kReset + "): " + shown;
}

std::vector<std::string> FilterOptions(const RideFilter& filter)
{
    std::vector<std::string> options;
    for (const FilterCriterion& c : kCriteria)
        if (CriterionSet(c, filter))
            options.push_back(std::string(c.key) + "=" + CriterionValue(c, filter));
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
    std::map<std::string, uint32_t, std::less<>>& ids = riderByName_;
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

std::optional<uint32_t> CatalogueFacts::RiderId(std::string_view name) const
{
    SplitRiders();
    const auto found = riderByName_.find(name);
    return found == riderByName_.end() ? std::nullopt : std::optional<uint32_t>(found->second);
}

bool CatalogueFacts::Matches(const RideFilter& filter, uint16_t code, uint16_t km) const
{
    return RideMatcher(*this, filter)(code, km);
}

RideMatcher::RideMatcher(const CatalogueFacts& facts, const RideFilter& filter) : facts_(facts), filter_(filter)
{
    // The conversion writes "?" for what the code page lacks; a text that
    // does not come back unchanged had such a character.
    auto toCp1251 = [this](const std::string& typed) {
        std::string cp1251 = Utf8ToCp1251(typed);
        if (Cp1251ToUtf8(cp1251) != typed)
            possible_ = false;
        return cp1251;
    };
    filter_.rider = toCp1251(filter_.rider);
    if (filter_.riderExact)
        riderId_ = facts_.RiderId(filter_.rider);
    else
        filter_.rider = FoldCp1251(filter_.rider);
    filter_.name = FoldCp1251(toCp1251(filter_.name));
    usesCatalogue_ = filter_.UsesCatalogue();
}

bool RideMatcher::operator()(uint16_t code, uint16_t km) const
{
    const RideFilter& filter = filter_;
    if (filter.kmFrom >= 0 && km < filter.kmFrom)
        return false;
    if (filter.kmTo >= 0 && km > filter.kmTo)
        return false;
    if (!usesCatalogue_)
        return true;
    const RideFacts* facts = facts_.Find(code);
    if (facts == nullptr)
        return false;
    if (filter.yearFrom > 0 || filter.yearTo > 0) {
        if (facts->year == 0 || (filter.yearFrom > 0 && facts->year < filter.yearFrom)
            || (filter.yearTo > 0 && facts->year > filter.yearTo))
            return false;
    }
    if (filter.kinds != 0 && !(filter.kinds & (1u << RideKindIndex(facts->kind))))
        return false;
    if (!possible_)
        return false;
    if (filter.riderExact) {
        const std::span<const uint32_t> riders = facts_.Riders(*facts);
        if (!riderId_ || std::find(riders.begin(), riders.end(), *riderId_) == riders.end())
            return false;
    } else if (!filter.rider.empty() && facts->foldedRiders.find(filter.rider) == std::string::npos) {
        return false;
    }
    if (!filter.name.empty() && facts->foldedName.find(filter.name) == std::string::npos)
        return false;
    return true;
}
