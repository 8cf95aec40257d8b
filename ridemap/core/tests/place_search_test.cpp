#include "ridemap/core/place_search.h"
#include "ridemap/core/route_fit.h"

#include "ridemap/core/tests/catalogue_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
    "Велопоход: Tour de Curonian Spit\n"
    "Код: V0042 П№1\n"
    "Состоялся: 1-5 мая 2024\n"
    "Участники: Сергей Павлов\n"
    "\n"
    "Велопоход: Балтика\n"
    "Код: V0005 П№3\n"
    "Состоялся: 1-25 июля 2025\n"
    "Участники: Ирина Попова\n"
    "\n"
    "Бревет: 200 км «Янтарное кольцо»\n"
    "Код: b0005\n"
    "Состоялся: 6 июня 2025\n"
    "Участники: СЕРГЕЙ ПАВЛОВ, Анна Егорова\n";

// Code 5 is filtered away; code 7 has a route but no record.
const std::vector<uint16_t> kShown = {1, 2, 42, 7, 10005};

const std::vector<SearchTown> kTowns = {
    {"Светлогорск", {300, 400}},
    {"Зеленоградск", {350, 380}},
    {"Советск", {700, 250}},
    {"Калининград", {341, 487}},
};

// An answer as the test names it: a town's name or a ride's code.
std::string Name(const FoundPlace& place)
{
    return place.kind == FoundKind::Town ? place.label : "#" + std::to_string(place.code);
}

struct Query {
    const char* typed;
    std::vector<std::string> expected;  // in the order offered
};

TEST(PlaceSearch, FindsTownsAndRidesByCodeNameOrParticipant)
{
    const RideCatalogue catalogue = cataloguetext::ReadText(kCatalogue);
    const PlaceSearch search(kTowns, catalogue, kShown);
    const Query queries[] = {
        // A town, before a ride that passes it only in its name.
        {"светлогорск", {"Светлогорск", "#1"}},
        {"ЗЕЛЕНО", {"Зеленоградск"}},
        // A word's start ranks above a text that merely holds the query;
        // then towns come before rides.
        {"гор", {"#2", "Светлогорск", "#1", "#10005"}},
        // Codes, in either case, also of a brevet and of a ride without a record.
        {"v0042", {"#42"}},
        {"B0005", {"#10005"}},
        {"v0007", {"#7"}},
        {"000", {"#1", "#2", "#7", "#10005"}},
        // A part of a name.
        {"кольц", {"#10005"}},
        {"ночной по", {"#2"}},
        // A participant in any case; "е" finds "ё".
        {"павлов", {"#1", "#2", "#42", "#10005"}},
        {"соловьев", {"#2"}},
        // Latin text in a name.
        {"curonian", {"#42"}},
        {"TOUR DE", {"#42"}},
        // Nothing: unknown text, a filtered ride, a blank query, a character
        // the code page lacks, a separator between two names.
        {"Кёнигсберг", {}},
        {"балтика", {}},
        {"   ", {}},
        {"😀", {}},
        {"?", {}},
        {"павлов, анна", {"#1", "#10005"}},
    };
    for (const Query& query : queries) {
        std::vector<std::string> names;
        for (const FoundPlace& place : search.Find(query.typed))
            names.push_back(Name(place));
        EXPECT_EQ(names, query.expected) << query.typed;
    }
}

TEST(PlaceSearch, AnswersCarryWhatChoosingNeeds)
{
    const RideCatalogue catalogue = cataloguetext::ReadText(kCatalogue);
    const PlaceSearch search(kTowns, catalogue, kShown);

    const std::vector<FoundPlace> town = search.Find("калининград");
    ASSERT_FALSE(town.empty());
    EXPECT_EQ(town[0].kind, FoundKind::Town);
    EXPECT_EQ(town[0].at, (MapPoint{341, 487}));

    const std::vector<FoundPlace> rider = search.Find("ЕГОРОВА");
    ASSERT_EQ(rider.size(), 2u);
    EXPECT_EQ(rider[0].label, "v0001 Калининград - Светлогорск (12 мая 2023) — Анна Егорова");
    EXPECT_EQ(rider[1].label, "b0005 200 км «Янтарное кольцо» (6 июня 2025) — Анна Егорова");

    const std::vector<FoundPlace> bare = search.Find("v0007");
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].label, "v0007");
    EXPECT_EQ(bare[0].code, 7);

    EXPECT_EQ(search.Find("0", 3).size(), 3u);
}

TEST(RouteFit, ClosestStepThatHoldsTheBoxWithItsMargin)
{
    const MapViewport view;  // 1200 x 809, steps 0 to 10
    struct Case {
        MapBox box;
        int step;
    };
    const Case cases[] = {
        // The whole map with its margin: the smallest step.
        {{{0, 0}, {1200, 787}}, view.MinZoomStep()},
        // 99 x 49 pixels in 1120 x 729 of room: 2^3.5 = 11.3 holds 99 wide.
        {{{500, 400}, {598, 448}}, 6},
        // A single point: the closest step.
        {{{10, 10}, {10, 10}}, 10},
    };
    for (const Case& c : cases) {
        const FittedView fit = FitBox(c.box, view);
        EXPECT_EQ(fit.step, c.step);
        if (fit.step > view.MinZoomStep()) {
            EXPECT_LE((c.box.max.x - c.box.min.x + 1) * ZoomOfStep(fit.step), 1120);
        }
        EXPECT_DOUBLE_EQ(fit.centre.x, (c.box.min.x + c.box.max.x + 1) / 2);
        EXPECT_DOUBLE_EQ(fit.centre.y, (c.box.min.y + c.box.max.y + 1) / 2);
    }
}

}  // namespace
