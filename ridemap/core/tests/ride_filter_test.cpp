#include "ridemap/core/ride_filter.h"
#include "ridemap/core/ride_statistics.h"

#include "ridemap/core/tests/catalogue_text.h"

#include "common/codepage.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

std::string Cp(const std::string& utf8) { return Utf8ToCp1251(utf8); }

using cataloguetext::ReadText;

// One ride of each kind over three years; code 7 has a route but no record,
// code 8 a record without a readable date.
const char* const kCatalogue =
    "Велопробег: Калининград - Светлогорск\n"
    "Код: V0001 №1\n"
    "Состоялся: 12 мая 2023\n"
    "Участники: Сергей Павлов, Анна Егорова\n"
    "\n"
    "Велопробег: Ночной по городу\n"
    "Код: V0002 №2\n"
    "Состоялся: 13 августа 2024\n"
    "Участники: Елена Павлова, Юрий Соловьёв\n"
    "\n"
    "Велопоход: Куршская коса\n"
    "Код: V0003 П№1\n"
    "Состоялся: 1-5 мая 2024\n"
    "Участники: Сергей Павлов\n"
    "\n"
    "Велопоход: Литва\n"
    "Код: V0004 П№2\n"
    "Состоялся: 28 июня - 8 июля 2025\n"
    "Участники: Анна Егорова и ещё 3 человека\n"
    "\n"
    "Велопоход: Балтика\n"
    "Код: V0005 П№3\n"
    "Состоялся: 1-25 июля 2025\n"
    "Участники: Ирина Попова; Анна Егорова\n"
    "\n"
    "Бревет: 200 км «Янтарное кольцо»\n"
    "Код: b0021\n"
    "Состоялся: 6 июня 2025\n"
    "Участники: СЕРГЕЙ ПАВЛОВ, Анна Егорова, Анна Егорова\n"
    "\n"
    "Велопробег: Весенний\n"
    "Код: V0008\n"
    "Состоялся: весна 2022\n"
    "Участники: Игорь Орлов\n";

RouteTable MakeRoutes()
{
    const std::pair<uint16_t, uint16_t> routes[] = {{1, 60}, {2, 25}, {3, 180}, {4, 640},
                                                    {5, 1500}, {7, 90}, {8, 40}, {10021, 205}};
    RouteTable table;
    for (auto [code, km] : routes) {
        RouteEntry entry;
        entry.code = code;
        entry.length = km;
        table.push_back(entry);
    }
    return table;
}

const RouteTable kRoutes = MakeRoutes();

std::vector<uint16_t> Matching(const CatalogueFacts& facts, const RideFilter& filter)
{
    std::vector<uint16_t> codes;
    for (const RouteEntry& route : kRoutes)
        if (facts.Matches(filter, route.code, route.length))
            codes.push_back(route.code);
    return codes;
}

RideFilter Options(std::initializer_list<const char*> options)
{
    RideFilter filter;
    for (const char* option : options)
        EXPECT_EQ(ApplyFilterOption(filter, option), "") << option;
    return filter;
}

TEST(RideFilter, CriteriaNarrowTheRoutes)
{
    const RideCatalogue catalogue = ReadText(kCatalogue);
    const CatalogueFacts facts(catalogue);
    EXPECT_EQ(facts.FirstYear(), 2023);
    EXPECT_EQ(facts.LastYear(), 2025);

    struct Case {
        std::initializer_list<const char*> options;
        std::vector<uint16_t> codes;
    };
    const Case cases[] = {
        {{}, {1, 2, 3, 4, 5, 7, 8, 10021}},
        {{"years=2024"}, {2, 3}},
        {{"years=2024-2025"}, {2, 3, 4, 5, 10021}},
        {{"years=-2023"}, {1}},
        {{"years=2025-"}, {4, 5, 10021}},
        {{"kinds=day"}, {1, 8}},
        {{"kinds=night"}, {2}},
        {{"kinds=short-trip"}, {3}},  // 1 to 5 May: 4 days
        {{"kinds=long-trip"}, {4}},   // 10 days
        {{"kinds=great-trip"}, {5}},  // 24 days
        {{"kinds=brevet,night"}, {2, 10021}},
        // The length alone is no catalogue criterion: the unknown ride 7 stays.
        {{"km=50-200"}, {1, 3, 7}},
        {{"km=200-"}, {4, 5, 10021}},
        {{"km=-40"}, {2, 8}},
        {{"km=60"}, {1}},
        // Any case, and ё written as е.
        {{"rider=павлов"}, {1, 2, 3, 10021}},
        {{"rider=Сергей Павлов"}, {1, 3, 10021}},
        // A whole name, as the statistics count it: not "СЕРГЕЙ ПАВЛОВ".
        {{"rider=\"Сергей Павлов\""}, {1, 3}},
        {{"rider=\"Павлов\""}, {}},
        {{"rider=\"Анна Егорова\"", "kinds=great-trip"}, {5}},
        {{"rider=СОЛОВЬЕВ"}, {2}},
        {{"rider=Егорова"}, {1, 4, 5, 10021}},
        {{"name=КОЛЬЦО"}, {10021}},
        {{"name=калининград"}, {1}},
        {{"years=2024", "rider=Павлов", "kinds=short-trip"}, {3}},
        {{"years=2024", "km=100-"}, {3}},
        {{"rider=Павлов", "reset"}, {1, 2, 3, 4, 5, 7, 8, 10021}},
        {{"rider=Павлов", "rider="}, {1, 2, 3, 4, 5, 7, 8, 10021}},
        {{"rider=Никто"}, {}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const char* o : c.options)
            shown += std::string(o) + " ";
        SCOPED_TRACE(shown);
        RideFilter filter = Options(c.options);
        EXPECT_EQ(Matching(facts, filter), c.codes);
        // What is remembered reads back as the same filter.
        RideFilter again;
        for (const std::string& option : FilterOptions(filter))
            EXPECT_EQ(ApplyFilterOption(again, option), "") << option;
        EXPECT_EQ(again, filter);
        EXPECT_EQ(filter.IsSet(), c.codes.size() != kRoutes.size());
    }
}

TEST(RideFilter, ATextTheCodePageLacksMatchesNoRideAndStaysAsTyped)
{
    // A page with characters the code page lacks gives a catalogue with "?".
    const RideCatalogue catalogue = ReadText("Велопробег: Куда? Туда\n"
                                             "Код: V0001\n"
                                             "Участники: Zo? (гость)\n"
                                             "\n"
                                             "Велопробег: Вокруг озера\n"
                                             "Код: V0002\n"
                                             "Участники: Zoran Шмидт\n");
    const CatalogueFacts facts(catalogue);
    RouteTable routes(2);
    routes[0].code = 1;
    routes[1].code = 2;
    const std::pair<const char*, std::vector<uint16_t>> cases[] = {
        {"rider=中", {}},
        {"rider=Zoë 😀", {}},
        {"rider=Zoë", {}},        // the code page has no ë either
        {"rider=Zo\xFF", {}},    // no UTF-8
        {"rider=Zo\xC3", {}},    // a sequence cut short
        {"rider=😀", {}},
        {"name=中", {}},
        {"name=Куда 😀", {}},
        {"rider=zo?", {1}},      // a "?" typed is a character like any other
        {"rider=ZORAN шмидт", {2}},
        {"name=?", {1}},
    };
    for (const auto& [option, codes] : cases) {
        SCOPED_TRACE(option);
        RideFilter filter;
        ASSERT_EQ(ApplyFilterOption(filter, option), "");
        std::vector<uint16_t> found;
        for (const RouteEntry& route : routes)
            if (facts.Matches(filter, route.code, route.length))
                found.push_back(route.code);
        EXPECT_EQ(found, codes);
        EXPECT_EQ(ComputeStatistics(routes, facts, filter).rides, static_cast<int>(codes.size()));
        // What is remembered reads back as the user typed it.
        EXPECT_EQ(FilterOptions(filter), std::vector<std::string>{option});
    }
}

TEST(RideFilter, UnreadableOptionsLeaveTheFilter)
{
    const char* const bad[] = {"years=20x4", "years=2025-2024", "years=-", "km=abc",     "km=1-2-3",
                               "kinds=day,ferry", "colour=red", "rider",      "reset=1",   "years=99999"};
    RideFilter filter = Options({"rider=Павлов", "km=10-20"});
    const RideFilter before = filter;
    for (const char* option : bad) {
        EXPECT_NE(ApplyFilterOption(filter, option), "") << option;
        EXPECT_EQ(filter, before) << option;
    }
}

TEST(RideFilter, ParticipantsSplitIntoNames)
{
    const std::pair<const char*, std::vector<const char*>> cases[] = {
        {"Ольга Смирнова, Юрий Соловьёв,Николай Павлов", {"Ольга Смирнова", "Юрий Соловьёв", "Николай Павлов"}},
        {"Ксения Романова и ещё 9 человек", {"Ксения Романова"}},
        {"Ирина Попова; Анна Егорова, Ирина Попова", {"Ирина Попова", "Анна Егорова"}},
        {" , Игорь Орлов ,, ", {"Игорь Орлов"}},
        {"", {}},
    };
    for (const auto& [line, names] : cases) {
        std::vector<std::string> expected;
        for (const char* name : names)
            expected.push_back(Cp(name));
        EXPECT_EQ(SplitParticipants(Cp(line)), expected) << line;
    }
}

TEST(RideStatistics, YearsAndRidersOfTheShownRides)
{
    const RideCatalogue catalogue = ReadText(kCatalogue);
    const CatalogueFacts facts(catalogue);

    RideStatistics all = ComputeStatistics(kRoutes, facts, RideFilter{});
    EXPECT_EQ(all.rides, 8);
    EXPECT_EQ(all.km, 60 + 25 + 180 + 640 + 1500 + 90 + 40 + 205);
    ASSERT_EQ(all.years.size(), 4u);
    const YearFigures expectedYears[] = {
        {2023, 1, 60, 1, 60}, {2024, 2, 205, 3, 180}, {2025, 3, 2345, 5, 1500}, {0, 2, 130, 7, 90}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all.years[i].year, expectedYears[i].year);
        EXPECT_EQ(all.years[i].rides, expectedYears[i].rides);
        EXPECT_EQ(all.years[i].km, expectedYears[i].km);
        EXPECT_EQ(all.years[i].longestCode, expectedYears[i].longestCode);
        EXPECT_EQ(all.years[i].longestKm, expectedYears[i].longestKm);
    }
    // Most rides first; the same name in another case is another name.
    ASSERT_GE(all.riders.size(), 3u);
    EXPECT_EQ(all.riders[0].name, Cp("Анна Егорова"));
    EXPECT_EQ(all.riders[0].rides, 4);
    EXPECT_EQ(all.riders[0].km, 60 + 640 + 1500 + 205);
    EXPECT_EQ(all.riders[1].name, Cp("Сергей Павлов"));
    EXPECT_EQ(all.riders[1].rides, 2);
    EXPECT_EQ(all.riders[1].km, 240);
    auto shout = std::find_if(all.riders.begin(), all.riders.end(),
                              [](const RiderFigures& r) { return r.name == Cp("СЕРГЕЙ ПАВЛОВ"); });
    ASSERT_NE(shout, all.riders.end());
    EXPECT_EQ(shout->rides, 1);

    // A participant's row counts what the whole name shows.
    for (const RiderFigures& rider : all.riders) {
        RideFilter exact;
        exact.rider = Cp1251ToUtf8(rider.name);
        exact.riderExact = true;
        EXPECT_EQ(ComputeStatistics(kRoutes, facts, exact).rides, rider.rides) << Cp1251ToUtf8(rider.name);
        EXPECT_EQ(static_cast<int>(Matching(facts, exact).size()), rider.rides);
    }

    RideStatistics brevets = ComputeStatistics(kRoutes, facts, Options({"kinds=brevet"}));
    EXPECT_EQ(brevets.rides, 1);
    EXPECT_EQ(brevets.km, 205);
    ASSERT_EQ(brevets.years.size(), 1u);
    EXPECT_EQ(brevets.years[0].year, 2025);
    EXPECT_EQ(brevets.riders.size(), 2u);

    RideStatistics none = ComputeStatistics(kRoutes, facts, Options({"rider=Никто"}));
    EXPECT_EQ(none.rides, 0);
    EXPECT_TRUE(none.years.empty());
    EXPECT_TRUE(none.riders.empty());
}

}  // namespace
