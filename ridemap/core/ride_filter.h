#pragma once
// Which rides the viewer shows. A filter has criteria on a ride's catalogue
// record (years, kinds, a participant, a text in the name) and on its route
// (the stored length in km); each criterion left empty lets everything
// through. A route without a catalogue record matches only a filter that
// has no catalogue criterion.
//
// A ride's year is that of the last day of its date, as the catalogue date
// is read; a ride without a readable date matches no years criterion. Texts
// match as substrings after case folding in code page 1251 (FoldCp1251), so
// "павлов" finds "Павлов" and "Соловьев" finds "Соловьёв"; a participant
// given as a whole name (a double click on the statistics' row) matches the
// rides whose participants line names exactly that, as the row counts them.
// The filter keeps a text as typed, in UTF-8; one with a character the code
// page lacks (or bytes that are no UTF-8) can be in no catalogue text and
// matches no ride, rather than matching the "?" the conversion would put in
// its place.
//
// The catalogue's facts are taken once per ride code, so that a filter
// change only compares numbers and searches folded texts.
#include "ridemap/core/viewer_catalogue.h"

#include "common/ride_kind.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct RideFilter {
    int yearFrom = 0;  // 0: open
    int yearTo = 0;
    uint8_t kinds = 0;  // bit RideKindIndex(kind) per kind let through; 0: every kind
    int kmFrom = -1;    // -1: open
    int kmTo = -1;
    std::string rider;  // UTF-8, as typed
    // The rider is one participant's whole name, as the statistics count
    // it, not a part of the line: a double click on a participant's row.
    bool riderExact = false;
    std::string name;

    bool IsSet() const;
    bool UsesCatalogue() const;
    bool operator==(const RideFilter&) const = default;
};

// The criteria of a filter, one row each. The option parser, its messages,
// the help texts and the filter window's rows are made from this table, so a
// new criterion is a field of RideFilter, a row here and its test in
// RideMatcher.
enum class CriterionKind {
    Years,   // a range of years, chosen among the catalogue's years
    Number,  // a range of whole numbers
    Kinds,   // a set of ride kinds
    Text,    // a part of a catalogue text
};

struct FilterCriterion {
    const char* key;      // years: the option's key
    const char* example;  // years=2024-2025: in the help texts
    const char* caption;  // UTF-8: the filter window's row
    CriterionKind kind;
    bool catalogue;       // read from the ride's catalogue record
    // A range: its ends, an open end's value, the largest value, the words
    // before each end in the window, and why a value does not read.
    int RideFilter::*from = nullptr;
    int RideFilter::*to = nullptr;
    int open = 0;
    int max = 0;
    const char* fromWord = "";
    const char* toWord = "";
    const char* error = "";
    // A text: the field, the hint in its empty box, and the flag that a
    // quoted value sets, if the criterion has one.
    std::string RideFilter::*text = nullptr;
    const char* placeholder = "";
    bool RideFilter::*exact = nullptr;
};

std::span<const FilterCriterion> FilterCriteria();
// "years=2024-2025 kinds=brevet,night km=100-300 rider=NAME name=TEXT reset".
std::string FilterKeyExamples();
// "day night short-trip long-trip great-trip brevet".
std::string RideKindNames(std::string_view separator);
// The kind as the filter window names it (UTF-8).
const char* RideKindCaption(RideKind kind);

// Applies one option KEY=VALUE, its value in UTF-8: years=2024-2025 (or one
// year, or an open end: years=2024-), kinds=brevet,night, km=100-300,
// rider=Павлов (rider="Сергей Павлов" for that whole name), name=кольцо,
// and reset (no value), which clears every criterion. An empty value clears
// that criterion. Returns an error message (UTF-8) and leaves the filter
// unchanged when the option cannot be read.
std::string ApplyFilterOption(RideFilter& filter, std::string_view option);
// The set criteria as options that ApplyFilterOption reads back.
std::vector<std::string> FilterOptions(const RideFilter& filter);
// A text criterion's value as the window shows and ApplyFilterOption reads
// it (UTF-8): quoted when it is a whole name.
std::string TextCriterionValue(const FilterCriterion& criterion, const RideFilter& filter);
// Sets a text criterion from such a value (UTF-8, blanks around it dropped).
void SetTextCriterion(const FilterCriterion& criterion, RideFilter& filter, std::string_view value);

// What the filter and the statistics need of one catalogue record.
struct RideFacts {
    int year = 0;  // 0: no readable date
    RideKind kind = RideKind::Day;
    std::string foldedRiders;
    std::string foldedName;
    size_t record = 0;  // index in the catalogue
};

// Keeps a reference to the catalogue, which must outlive it unchanged.
class CatalogueFacts {
public:
    explicit CatalogueFacts(const RideCatalogue& catalogue);

    // The facts of the first record with the code, as the viewer's lookups
    // take it; nullptr when the catalogue has none.
    const RideFacts* Find(uint16_t code) const;
    // Whether a route passes the filter; RideMatcher asks the same without
    // folding the filter's texts for each route.
    bool Matches(const RideFilter& filter, uint16_t code, uint16_t km) const;
    // The years of the readable dates, 0 and 0 when there are none.
    int FirstYear() const { return firstYear_; }
    int LastYear() const { return lastYear_; }

    // Every participant's name once (code page 1251), and a ride's
    // participants as numbers into that list. Only the statistics need
    // them, so they are split out of the participants lines on first use.
    const std::vector<std::string>& RiderNames() const;
    std::span<const uint32_t> Riders(const RideFacts& facts) const;
    // The number of a participant's name in RiderNames, if anyone has it.
    std::optional<uint32_t> RiderId(std::string_view name) const;

private:
    void SplitRiders() const;

    const RideCatalogue& catalogue_;
    std::vector<RideFacts> facts_;
    std::vector<int32_t> byCode_;  // index into facts_ per code, -1 for none
    mutable bool ridersSplit_ = false;
    mutable std::vector<std::string> riderNames_;
    mutable std::vector<uint32_t> riderIds_;
    mutable std::vector<uint32_t> riderStart_;  // per facts_ entry, and one past the last
    mutable std::map<std::string, uint32_t, std::less<>> riderByName_;
    int firstYear_ = 0;
    int lastYear_ = 0;
};

// A filter made ready for many routes: its texts in code page 1251 and
// folded once.
class RideMatcher {
public:
    RideMatcher(const CatalogueFacts& facts, const RideFilter& filter);
    bool operator()(uint16_t code, uint16_t km) const;

private:
    const CatalogueFacts& facts_;
    RideFilter filter_;  // texts folded, unless the rider is a whole name
    std::optional<uint32_t> riderId_;
    bool usesCatalogue_ = false;
    bool possible_ = true;  // false when a text cannot be written in the code page
};

// The names of a participants line: the pieces between commas (or
// semicolons), without their surrounding blanks; a closing remark such as
// "Ксения Романова и ещё 9 человек" names Ксения Романова only. Empty pieces
// are dropped, and a name that repeats in the line counts once.
std::vector<std::string> SplitParticipants(std::string_view line);
