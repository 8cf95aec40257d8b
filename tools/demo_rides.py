"""The demo club's rides: the ride table and the synthesis of their GPS tracks.

Imported by make_demo_data.py (tracks, catalogue, settings) and make_demo_site.py
(the local copy of the club's site).  Standard library only.  Everything here is
a pure function of the tables below and fixed seeds, so every run yields the
same bytes: no clock, no environment, no hash order.

Routes run through real towns of the Kaliningrad region and its neighbours.  A
route is a chain of waypoints; between them the path gets a few gently
displaced control points (roads are not straight), is smoothed by a centripetal
Catmull-Rom spline and ridden at a smoothly varying speed with stops, so the
points look like a GPS logger's: a point every few seconds, a little smooth
jitter, elevations from a smooth model of the region's low relief (0..200 m).
"""
import math
import random
from datetime import date, datetime, timedelta

# Real places: latitude, longitude (WGS84, town centres or landmarks).
PLACES = {
    "Калининград": (54.7100, 20.5100),
    "Гурьевск": (54.7710, 20.6030),
    "Зеленоградск": (54.9590, 20.4780),
    "Светлогорск": (54.9430, 20.1530),
    "Пионерский": (54.9500, 20.2300),
    "Янтарный": (54.8680, 19.9400),
    "Донское": (54.9370, 19.9720),
    "Приморск": (54.7330, 20.0000),
    "Балтийск": (54.6490, 19.9120),
    "Светлый": (54.6800, 20.1370),
    "Ладушкин": (54.5700, 20.1700),
    "Мамоново": (54.4640, 19.9410),
    "Багратионовск": (54.3870, 20.6400),
    "Гвардейск": (54.6540, 21.0720),
    "Полесск": (54.8630, 21.1000),
    "Большаково": (54.8830, 21.6500),
    "Славск": (55.0440, 21.6740),
    "Советск": (55.0800, 21.8870),
    "Неман": (55.0320, 22.0300),
    "Краснознаменск": (54.9450, 22.4900),
    "Черняховск": (54.6330, 21.8100),
    "Гусев": (54.5900, 22.2000),
    "Нестеров": (54.6310, 22.5700),
    "Озёрск": (54.4090, 22.0140),
    "Правдинск": (54.4440, 21.0190),
    "Железнодорожный": (54.3600, 21.3100),
    "Знаменск": (54.6110, 21.2250),
    "Краснолесье": (54.3920, 22.4450),
    "Лесной": (55.0130, 20.6100),
    "Рыбачий": (55.1560, 20.8300),
    "Морское": (55.2270, 20.9060),
    "Большое Исаково": (54.7270, 20.4200),
    "Светлое": (54.5340, 21.4350),
    # Neighbours, for the trips that leave the home region.
    "Нида": (55.3040, 20.9920),
    "Юодкранте": (55.5380, 21.1180),
    "Клайпеда": (55.7030, 21.1440),
    "Паланга": (55.9170, 21.0690),
    "Лиепая": (56.5110, 21.0130),
    "Кулдига": (56.9680, 21.9700),
    "Тукумс": (56.9680, 23.1550),
    "Рига": (56.9490, 24.1050),
    "Пагегяй": (55.1370, 21.9100),
    "Таураге": (55.2520, 22.2890),
    "Юрбаркас": (55.0770, 22.7660),
    "Каунас": (54.8980, 23.9030),
    "Тракай": (54.6380, 24.9340),
    "Вильнюс": (54.6870, 25.2790),
    "Кибартай": (54.6400, 22.7600),
    "Вилкавишкис": (54.6510, 23.0350),
    "Мариямполе": (54.5590, 23.3540),
    "Друскининкай": (54.0160, 23.9730),
    "Бранево": (54.3800, 19.8220),
    "Фромборк": (54.3570, 19.6810),
    "Эльблонг": (54.1560, 19.4040),
    "Мальборк": (54.0360, 19.0280),
    "Гданьск": (54.3520, 18.6470),
    "Бартошице": (54.2540, 20.8100),
    "Лидзбарк-Варминьски": (54.1260, 20.5790),
    "Ольштын": (53.7780, 20.4800),
    "Гижицко": (54.0380, 21.7660),
    "Миколайки": (53.8020, 21.5700),
    "Голдап": (54.3060, 22.3040),
    "Сувалки": (54.1020, 22.9300),
    "Августов": (53.8440, 22.9790),
    "Торунь": (53.0130, 18.5980),
    "Быдгощ": (53.1230, 18.0080),
    "Щецин": (53.4290, 14.5530),
    "Берлин": (52.5200, 13.4050),
    "Кошалин": (54.1940, 16.1720),
    "Слупск": (54.4640, 17.0280),
    "Колобжег": (54.1760, 15.5830),
    "Свиноуйсьце": (53.9100, 14.2470),
    "Шведт": (53.0590, 14.2820),
    "Гожув-Велькопольски": (52.7370, 15.2280),
    "Познань": (52.4060, 16.9250),
    "Гнезно": (52.5350, 17.5830),
    "Грудзёндз": (53.4840, 18.7540),
    "Илава": (53.5960, 19.5680),
    "Оструда": (53.6960, 19.9650),
    "Леба": (54.7600, 17.5560),
    "Владиславово": (54.7910, 18.4030),
    "Гдыня": (54.5190, 18.5300),
}

# Road points that keep the paths on land: the spit road, the coast roads,
# the bridge at Sovetsk and the border crossings.
ROADPOINTS = {
    "Зеленоградск-коса": (54.9640, 20.5180),
    "Мост Королевы Луизы": (55.0866, 21.9100),
    "Чернышевское": (54.6420, 22.7470),
    "Багратионовск-Безледы": (54.3686, 20.6626),
    "Мамоново-Гжехотки": (54.4146, 20.0549),
    "Мамоново-Гроново": (54.4315, 19.8942),
    "Гусев-Голдап": (54.3360, 22.2968),
    "Холмогоровка": (54.8330, 20.4300),
    "Романово": (54.9000, 20.2500),
    "Кумачёво": (54.9050, 20.3800),
    "Коврово": (54.8450, 20.5150),
    "Переславское": (54.8200, 20.3200),
    "Люблино": (54.7700, 20.1300),
    "Взморье": (54.7000, 20.2500),
    "Калининград-запад": (54.7060, 20.3500),
    "Южная окраина": (54.6370, 20.4510),
    "Ровное": (54.8500, 20.8000),
    "Мечниково": (54.5950, 20.2500),
    "Ушаково": (54.5200, 20.2400),
    "Знаменка": (54.7250, 20.0750),
    "Светлый-восток": (54.7000, 20.1900),
    "Приморск-запад": (54.7290, 19.9700),
    "Балтийск-север": (54.7000, 19.9380),
    "Синявино": (54.8350, 19.9850),
    "Каштаново": (54.7600, 19.9800),
    "Корнево": (54.4250, 20.2350),
    "Ельники": (54.4700, 20.5200),
    "Маршальское": (54.6400, 20.7600),
    "Талпаки": (54.6720, 21.4800),
    "Залесье": (54.8500, 21.4500),
    "Заповедное": (54.9800, 21.4300),
    "Большие Березники": (54.5100, 21.5700),
    "Калиновка": (54.6700, 21.9300),
    "Добровольск": (54.7900, 22.4400),
    "Чистые Пруды": (54.5200, 22.3500),
    "Маяковское": (54.5350, 22.1000),
    "Тургенево": (54.9250, 20.4400),
    "Пушкино": (54.8520, 21.6450),
    "Родники": (54.7850, 21.9200),
}


# The road along the Curonian spit, from its base to Smiltyne: the spit is only
# a kilometre or two wide, so a leg between two of these points follows the
# road exactly.
SPIT_ROAD = [
    ("Зеленоградск-коса", None), ("Коса-1", (54.9750, 20.5220)), ("Лесной-юг", (54.9900, 20.5670)),
    ("Коса-2", (55.0000, 20.5850)), ("Лесной", None), ("Коса-3", (55.0300, 20.6360)),
    ("Коса-4", (55.0500, 20.6800)), ("Коса-5", (55.0700, 20.7090)), ("Коса-Высота Эфа", (55.0900, 20.7350)),
    ("Коса-6", (55.1100, 20.7600)), ("Коса-7", (55.1300, 20.7900)), ("Рыбачий", None),
    ("Коса-8", (55.1800, 20.8550)), ("Коса-9", (55.2000, 20.8750)), ("Морское", None),
    ("Коса-10", (55.2500, 20.9380)), ("Коса-11", (55.2700, 20.9630)), ("Коса-граница", (55.2818, 20.9670)),
    ("Нида", None), ("Нида-север", (55.3300, 21.0200)), ("Коса-12", (55.3500, 21.0350)),
    ("Коса-13", (55.3900, 21.0580)), ("Коса-14", (55.4300, 21.0800)), ("Коса-15", (55.4700, 21.0900)),
    ("Коса-16", (55.5100, 21.1050)), ("Юодкранте", None), ("Коса-17", (55.6000, 21.1200)),
    ("Коса-Смильтине", (55.6900, 21.1270)),
]
SPIT_NAMES = [name for name, _ in SPIT_ROAD]
for _name, _ll in SPIT_ROAD:
    if _ll:
        ROADPOINTS[_name] = _ll


def expand_spit(names):
    """Insert the spit road's points between consecutive spit waypoints."""
    out = [names[0]]
    for a, b in zip(names, names[1:]):
        if a in SPIT_NAMES and b in SPIT_NAMES:
            i, j = SPIT_NAMES.index(a), SPIT_NAMES.index(b)
            step = 1 if j > i else -1
            out.extend(SPIT_NAMES[i + step:j:step])
        out.append(b)
    return out


def point(name):
    return PLACES.get(name) or ROADPOINTS[name]


# ---------------------------------------------------------------- ride table
# kind: "day", "night", "trip", "brevet".  route: waypoint names; for trips a
# list of days, each a list of waypoint names (the next day starts where the
# previous one ended).  track: "local" (in demo/tracks and the old catalogue),
# "site" (published later: only on the site), None (no GPS track).

DAY_ROUTES = [
    ("Калининград - Зеленоградск - Калининград", ["Калининград", "Коврово", "Зеленоградск", "Тургенево", "Кумачёво", "Холмогоровка", "Калининград"]),
    ("Калининград - Светлогорск - Калининград", ["Калининград", "Переславское", "Романово", "Светлогорск", "Пионерский", "Кумачёво", "Холмогоровка", "Калининград"]),
    ("Калининград - Балтийск - Калининград", ["Калининград", "Калининград-запад", "Взморье", "Светлый-восток", "Светлый", "Знаменка", "Приморск", "Приморск-запад", "Балтийск-север", "Балтийск", "Балтийск-север", "Приморск-запад", "Приморск", "Знаменка", "Люблино", "Калининград"]),
    ("Калининград - Янтарный - Калининград", ["Калининград", "Люблино", "Каштаново", "Синявино", "Янтарный", "Донское", "Романово", "Переславское", "Калининград"]),
    ("Калининград - Ладушкин - Калининград", ["Калининград", "Южная окраина", "Ушаково", "Ладушкин", "Мечниково", "Южная окраина", "Калининград"]),
    ("Калининград - Мамоново - Калининград", ["Калининград", "Южная окраина", "Мечниково", "Ладушкин", "Мамоново", "Корнево", "Ельники", "Калининград"]),
    ("Калининград - Гвардейск - Калининград", ["Калининград", "Маршальское", "Гвардейск", "Гурьевск", "Калининград"]),
    ("Калининград - Полесск - Калининград", ["Калининград", "Гурьевск", "Полесск", "Гвардейск", "Маршальское", "Калининград"]),
    ("Калининград - Багратионовск - Калининград", ["Калининград", "Ельники", "Багратионовск", "Корнево", "Ушаково", "Мечниково", "Южная окраина", "Калининград"]),
    ("Калининград - Лесной - Калининград", ["Калининград", "Коврово", "Зеленоградск-коса", "Лесной-юг", "Лесной", "Лесной-юг", "Зеленоградск", "Тургенево", "Гурьевск", "Калининград"]),
    ("Калининград - Большое Исаково - Калининград", ["Калининград", "Большое Исаково", "Люблино", "Переславское", "Холмогоровка", "Калининград"]),
    ("Калининград - Правдинск - Калининград", ["Калининград", "Ельники", "Правдинск", "Знаменск", "Гвардейск", "Маршальское", "Калининград"]),
    ("Калининград - мыс Таран - Калининград", ["Калининград", "Переславское", "Донское", "Янтарный", "Синявино", "Каштаново", "Люблино", "Калининград"]),
    ("Калининград - Приморск - Калининград", ["Калининград", "Люблино", "Приморск", "Знаменка", "Светлый", "Светлый-восток", "Взморье", "Калининград-запад", "Калининград"]),
    ("Калининград - Гурьевск - Калининград", ["Калининград", "Коврово", "Гурьевск", "Маршальское", "Калининград"]),
]

# Rides that start at a railway station (the riders come by train).
TRAIN_ROUTES = [
    ("Черняховск - Гусев - Черняховск", ["Черняховск", "Маяковское", "Гусев", "Калиновка", "Черняховск"]),
    ("Советск - Неман - Краснознаменск - Советск", ["Советск", "Неман", "Краснознаменск", "Добровольск", "Родники", "Советск"]),
    ("Нестеров - Виштынецкое озеро - Нестеров", ["Нестеров", "Краснолесье", "Чистые Пруды", "Нестеров"]),
    ("Гусев - Озёрск - Гусев", ["Гусев", "Маяковское", "Озёрск", "Чистые Пруды", "Гусев"]),
    ("Полесск - Славск - Советск", ["Полесск", "Заповедное", "Славск", "Советск"]),
    ("Черняховск - Правдинск - Гвардейск", ["Черняховск", "Большие Березники", "Правдинск", "Знаменск", "Гвардейск"]),
    ("Зеленоградск - Морское - Зеленоградск", ["Зеленоградск", "Зеленоградск-коса", "Лесной-юг", "Лесной", "Рыбачий", "Морское", "Рыбачий", "Коса-Высота Эфа", "Лесной", "Лесной-юг", "Зеленоградск-коса", "Зеленоградск"]),
]

NIGHT_ROUTES = [
    ("Ночной по Калининграду", ["Калининград", "Большое Исаково", "Холмогоровка", "Коврово", "Гурьевск", "Калининград"]),
    ("Ночной Калининград - Зеленоградск", ["Калининград", "Коврово", "Зеленоградск"]),
    ("Ночной Калининград - Светлогорск", ["Калининград", "Холмогоровка", "Кумачёво", "Пионерский", "Светлогорск"]),
    ("Ночной «Белые ночи» к Балтийскому морю", ["Калининград", "Переславское", "Романово", "Пионерский", "Кумачёво", "Холмогоровка", "Калининград"]),
    ("Ночной к заливу: Светлый", ["Калининград", "Калининград-запад", "Взморье", "Светлый-восток", "Светлый", "Люблино", "Калининград"]),
]

BREVET_ROUTES = [
    ("200 км «Янтарное кольцо»", 200, ["Калининград", "Коврово", "Кумачёво", "Зеленоградск", "Тургенево", "Ровное", "Полесск", "Гвардейск", "Знаменск", "Правдинск", "Багратионовск", "Ельники", "Калининград"]),
    ("300 км Калининград - Советск - Калининград", 300, ["Калининград", "Гурьевск", "Полесск", "Заповедное", "Славск", "Советск", "Неман", "Родники", "Черняховск", "Маяковское", "Гусев", "Калиновка", "Черняховск", "Талпаки", "Гвардейск", "Маршальское", "Калининград"]),
    ("400 км «Восточная Пруссия»", 400, ["Калининград", "Гурьевск", "Полесск", "Большаково", "Советск", "Неман", "Краснознаменск", "Добровольск", "Нестеров", "Краснолесье", "Чистые Пруды", "Озёрск", "Железнодорожный", "Светлое", "Правдинск", "Багратионовск", "Ельники", "Калининград"]),
    ("600 км «Вокруг области»", 600, ["Калининград", "Коврово", "Зеленоградск", "Кумачёво", "Светлогорск", "Донское", "Янтарный", "Синявино", "Приморск", "Приморск-запад", "Балтийск-север", "Балтийск", "Балтийск-север", "Приморск-запад", "Приморск", "Знаменка", "Светлый", "Светлый-восток", "Калининград-запад", "Калининград", "Южная окраина", "Мечниково", "Ладушкин", "Мамоново", "Корнево", "Багратионовск", "Правдинск", "Железнодорожный", "Озёрск", "Маяковское", "Гусев", "Чистые Пруды", "Краснолесье", "Нестеров", "Краснознаменск", "Неман", "Советск", "Славск", "Большаково", "Заповедное", "Полесск", "Гурьевск", "Калининград"]),
]

# (title, days as waypoint lists, outside the home region?)
TRIPS = [
    ("Куршская коса: Зеленоградск - Морское", [
        ["Калининград", "Коврово", "Зеленоградск", "Зеленоградск-коса", "Лесной-юг", "Лесной", "Рыбачий"],
        ["Рыбачий", "Морское", "Рыбачий", "Коса-Высота Эфа", "Лесной", "Лесной-юг", "Зеленоградск-коса", "Зеленоградск"]]),
    ("По восточной части области: Черняховск - Виштынец", [
        ["Черняховск", "Маяковское", "Гусев", "Чистые Пруды", "Краснолесье"],
        ["Краснолесье", "Нестеров", "Добровольск", "Краснознаменск"],
        ["Краснознаменск", "Неман", "Советск"]]),
    ("Калининград - Советск - Неман", [
        ["Калининград", "Гурьевск", "Полесск", "Заповедное", "Славск"],
        ["Славск", "Советск", "Неман", "Краснознаменск"],
        ["Краснознаменск", "Добровольск", "Родники", "Черняховск"],
        ["Черняховск", "Талпаки", "Гвардейск", "Маршальское", "Калининград"]]),
    ("Вокруг Калининградской области", [
        ["Калининград", "Калининград-запад", "Взморье", "Светлый-восток", "Светлый", "Знаменка", "Приморск", "Приморск-запад", "Балтийск-север", "Балтийск", "Балтийск-север", "Приморск-запад", "Приморск", "Янтарный"],
        ["Янтарный", "Донское", "Светлогорск", "Кумачёво", "Зеленоградск", "Тургенево", "Ровное", "Полесск"],
        ["Полесск", "Заповедное", "Славск", "Советск"],
        ["Советск", "Неман", "Краснознаменск", "Добровольск", "Нестеров"],
        ["Нестеров", "Краснолесье", "Озёрск", "Маяковское", "Гусев"],
        ["Гусев", "Черняховск", "Большие Березники", "Правдинск", "Железнодорожный"],
        ["Железнодорожный", "Правдинск", "Багратионовск", "Корнево", "Ладушкин", "Мечниково", "Южная окраина", "Калининград"]]),
    ("Мамоново - Ладушкин - Корнево", [
        ["Калининград", "Южная окраина", "Мечниково", "Ушаково", "Ладушкин", "Мамоново"],
        ["Мамоново", "Корнево", "Ладушкин", "Мечниково", "Южная окраина", "Калининград"]]),
    ("Вармия: Калининград - Ольштын", [
        ["Калининград", "Ельники", "Багратионовск", "Багратионовск-Безледы", "Бартошице"],
        ["Бартошице", "Лидзбарк-Варминьски", "Ольштын"],
        ["Ольштын", "Лидзбарк-Варминьски", "Бранево"],
        ["Бранево", "Мамоново-Гроново", "Мамоново", "Ладушкин", "Мечниково", "Южная окраина", "Калининград"]]),
    ("Гданьск и Мальборк", [
        ["Калининград", "Южная окраина", "Мечниково", "Ладушкин", "Мамоново", "Мамоново-Гжехотки", "Бранево"],
        ["Бранево", "Фромборк", "Эльблонг"],
        ["Эльблонг", "Мальборк"],
        ["Мальборк", "Гданьск"],
        ["Гданьск", "Мальборк", "Эльблонг"],
        ["Эльблонг", "Фромборк", "Бранево", "Мамоново-Гроново", "Мамоново"],
        ["Мамоново", "Корнево", "Ушаково", "Мечниково", "Южная окраина", "Калининград"]]),
    ("Куршская коса - Клайпеда - Паланга", [
        ["Калининград", "Коврово", "Зеленоградск", "Зеленоградск-коса", "Лесной-юг", "Лесной", "Рыбачий"],
        ["Рыбачий", "Морское", "Коса-граница", "Нида", "Нида-север", "Юодкранте"],
        ["Юодкранте", "Коса-Смильтине", "Клайпеда", "Паланга"],
        ["Паланга", "Клайпеда", "Таураге"],
        ["Таураге", "Пагегяй", "Мост Королевы Луизы", "Советск"],
        ["Советск", "Славск", "Заповедное", "Полесск", "Гурьевск", "Калининград"]]),
    ("Литва: Советск - Каунас - Вильнюс", [
        ["Советск", "Мост Королевы Луизы", "Пагегяй", "Таураге"],
        ["Таураге", "Юрбаркас"],
        ["Юрбаркас", "Каунас"],
        ["Каунас", "Тракай"],
        ["Тракай", "Вильнюс"],
        ["Вильнюс", "Тракай", "Друскининкай"],
        ["Друскининкай", "Мариямполе"],
        ["Мариямполе", "Вилкавишкис", "Кибартай", "Чернышевское", "Нестеров"],
        ["Нестеров", "Гусев", "Черняховск"]]),
    ("Мазурские озёра", [
        ["Гусев", "Гусев-Голдап", "Голдап", "Сувалки"],
        ["Сувалки", "Августов", "Миколайки"],
        ["Миколайки", "Гижицко"],
        ["Гижицко", "Голдап", "Гусев-Голдап", "Гусев"]]),
    ("Балтийское кольцо: Калининград - Клайпеда - Лиепая - Рига", [
        ["Калининград", "Коврово", "Зеленоградск", "Зеленоградск-коса", "Лесной-юг", "Лесной", "Рыбачий"],
        ["Рыбачий", "Морское", "Коса-граница", "Нида"],
        ["Нида", "Нида-север", "Юодкранте", "Коса-Смильтине", "Клайпеда"],
        ["Клайпеда", "Паланга"],
        ["Паланга", "Лиепая"],
        ["Лиепая", "Кулдига"],
        ["Кулдига", "Тукумс"],
        ["Тукумс", "Рига"],
        None,
        ["Рига", "Тукумс"],
        ["Тукумс", "Кулдига"],
        ["Кулдига", "Лиепая"],
        ["Лиепая", "Паланга"],
        ["Паланга", "Клайпеда", "Таураге"],
        ["Таураге", "Юрбаркас"],
        ["Юрбаркас", "Каунас"],
        ["Каунас", "Мариямполе"],
        ["Мариямполе", "Вилкавишкис", "Кибартай", "Чернышевское", "Нестеров"],
        ["Нестеров", "Краснолесье", "Озёрск"],
        ["Озёрск", "Маяковское", "Гусев", "Черняховск"],
        ["Черняховск", "Талпаки", "Гвардейск"],
        ["Гвардейск", "Маршальское", "Калининград"]]),
    ("Калининград - Берлин", [
        ["Калининград", "Южная окраина", "Мечниково", "Ладушкин", "Мамоново", "Мамоново-Гроново", "Бранево"],
        ["Бранево", "Фромборк", "Эльблонг"],
        ["Эльблонг", "Мальборк", "Гданьск"],
        None,
        ["Гданьск", "Гдыня", "Владиславово"],
        ["Владиславово", "Леба"],
        ["Леба", "Слупск"],
        ["Слупск", "Кошалин"],
        ["Кошалин", "Колобжег"],
        ["Колобжег", "Свиноуйсьце"],
        ["Свиноуйсьце", "Щецин"],
        ["Щецин", "Шведт"],
        ["Шведт", "Берлин"],
        None,
        None,
        ["Берлин", "Гожув-Велькопольски"],
        ["Гожув-Велькопольски", "Познань"],
        None,
        ["Познань", "Гнезно"],
        ["Гнезно", "Быдгощ"],
        ["Быдгощ", "Торунь"],
        ["Торунь", "Грудзёндз"],
        ["Грудзёндз", "Илава", "Оструда"],
        ["Оструда", "Ольштын"],
        ["Ольштын", "Лидзбарк-Варминьски", "Бартошице", "Багратионовск-Безледы", "Багратионовск", "Ельники", "Калининград"]]),
    # None: a rest day without riding.
]

FIRST_NAMES = ["Андрей", "Сергей", "Ольга", "Игорь", "Наталья", "Дмитрий", "Елена", "Алексей",
               "Татьяна", "Михаил", "Юрий", "Светлана", "Владимир", "Ирина", "Николай", "Мария",
               "Павел", "Анна", "Виктор", "Ксения", "Роман", "Людмила", "Евгений", "Галина",
               "Артём", "Вера", "Константин", "Дарья", "Григорий", "Алёна"]
LAST_NAMES = ["Смирнов", "Кузнецов", "Попов", "Васильев", "Петров", "Соколов", "Михайлов",
              "Новиков", "Фёдоров", "Морозов", "Волков", "Алексеев", "Лебедев", "Семёнов",
              "Егоров", "Павлов", "Козлов", "Степанов", "Николаев", "Орлов", "Андреев", "Макаров",
              "Никитин", "Захаров", "Зайцев", "Соловьёв", "Борисов", "Яковлев", "Григорьев",
              "Романов"]
FEMININE = {"Ольга", "Наталья", "Елена", "Татьяна", "Светлана", "Ирина", "Мария", "Анна",
            "Ксения", "Людмила", "Галина", "Вера", "Дарья", "Алёна"}

NEWEST_COUNT = 8

MONTHS = ["января", "февраля", "марта", "апреля", "мая", "июня", "июля", "августа",
          "сентября", "октября", "ноября", "декабря"]


class Ride:
    """One ride of the club; `days` holds the waypoint chain of every riding day."""

    def __init__(self, kind, title, days, start, seed):
        self.kind = kind
        self.title = title
        self.days = days
        self.start = start            # local date and time of the start
        self.seed = seed
        self.code = 0
        self.number = 0
        self.trip_number = 0
        self.participants = ""
        self.track = "local"
        self.report = True
        self.photos = True
        self.brevet_km = 0
        self.newest = False
        self.fuzzy_date = None

    @property
    def code_text(self):
        return ("b%04d" % (self.code - 10000)) if self.code >= 10000 else ("v%04d" % self.code)

    @property
    def last_day(self):
        # A night ride is dated by its evening; a 600 km brevet takes two days.
        extra = 1 if (self.kind == "brevet" and self.brevet_km >= 600) else 0
        return (self.start + timedelta(days=len(self.days) - 1 + extra)).date()

    def header(self):
        word = {"trip": "Велопоход:", "brevet": "Бревет:"}.get(self.kind, "Велопробег:")
        return word + " " + self.title

    def code_line(self):
        text = "Код: " + (("b%04d" % (self.code - 10000)) if self.code >= 10000 else ("V%04d" % self.code))
        if self.number:
            text += " №%d" % self.number
        if self.trip_number:
            text += " П№%d" % self.trip_number
        return text

    def date_text(self):
        if self.fuzzy_date:
            return self.fuzzy_date
        first, last = self.start.date(), self.last_day
        if first == last:
            return "%d %s %d" % (first.day, MONTHS[first.month - 1], first.year)
        if first.year != last.year:
            return "%d %s %d - %d %s %d" % (first.day, MONTHS[first.month - 1], first.year,
                                           last.day, MONTHS[last.month - 1], last.year)
        if first.month != last.month:
            return "%d %s - %d %s %d" % (first.day, MONTHS[first.month - 1],
                                         last.day, MONTHS[last.month - 1], last.year)
        return "%d-%d %s %d" % (first.day, last.day, MONTHS[last.month - 1], last.year)

    def content(self):
        items = []
        if self.report:
            items.append("Отчёт")
        if self.photos:
            items.append("Фотоальбом")
        if self.track:
            items.append("GPS-трек")
        return ", ".join(items)

    def record_lines(self):
        """The five catalogue lines of the ride (Unicode text)."""
        return [self.header(), self.code_line(), "Состоялся: " + self.date_text(),
                "Участники: " + self.participants, "Что посмотреть: " + self.content()]


def _participants(rng, count):
    names = []
    used = set()
    while len(names) < count:
        first = FIRST_NAMES[int(rng.random() * len(FIRST_NAMES))]
        last = LAST_NAMES[int(rng.random() * len(LAST_NAMES))]
        if last in used:
            continue
        used.add(last)
        if first in FEMININE:
            last = last + "а"
        names.append(first + " " + last)
    return ", ".join(names)


def build_rides():
    """The club's ride list in date order (oldest first), with codes and numbers."""
    rng = random.Random(20240607)
    plan = []   # (date, kind, payload)
    seasons = [2022, 2023, 2024, 2025, 2026]
    day_i = train_i = night_i = 0
    for year in seasons:
        # Saturday rides from spring to autumn, a few starting from a station.
        saturdays = [date(year, 4, 2) + timedelta(days=7 * k) for k in range(30)]
        saturdays = [d + timedelta(days=(5 - d.weekday()) % 7) for d in saturdays]
        picks = [2, 4, 6, 9, 12, 15, 19, 22, 25, 28]
        if year == 2026:
            picks = picks[:9]
        for n, k in enumerate(picks):
            d = saturdays[k]
            if n % 4 == 3:
                plan.append((d, "train", TRAIN_ROUTES[train_i % len(TRAIN_ROUTES)]))
                train_i += 1
            else:
                plan.append((d, "day", DAY_ROUTES[day_i % len(DAY_ROUTES)]))
                day_i += 1
        plan.append((date(year, 6, 20 + (year % 3)), "night", NIGHT_ROUTES[night_i % len(NIGHT_ROUTES)]))
        night_i += 1
        if year in (2023, 2025):
            plan.append((date(year, 8, 12 + (year % 2)), "night", NIGHT_ROUTES[night_i % len(NIGHT_ROUTES)]))
            night_i += 1
    # Winter rides without a track: the logger stayed at home.
    plan.append((date(2023, 1, 7), "winter", "Рождественская прогулка по Калининграду"))
    plan.append((date(2024, 2, 24), "winter", "Зимний Калининград - Зеленоградск"))
    plan.append((date(2025, 1, 4), "winter", "Рождественская прогулка по Калининграду"))
    plan.append((date(2026, 3, 8), "winter", "Весенняя прогулка к 8 Марта"))
    # Brevets.
    brevet_dates = [date(2023, 5, 20), date(2023, 6, 17), date(2024, 5, 18), date(2024, 6, 15),
                    date(2025, 5, 24), date(2025, 7, 12), date(2026, 6, 6)]
    brevet_pick = [0, 1, 0, 2, 1, 3, 0]
    for d, i in zip(brevet_dates, brevet_pick):
        plan.append((d, "brevet", BREVET_ROUTES[i]))
    # Touring trips.
    trip_dates = [date(2022, 6, 11), date(2022, 7, 23), date(2022, 8, 20), date(2023, 7, 1),
                  date(2023, 4, 29), date(2023, 8, 5), date(2024, 7, 6), date(2024, 5, 1),
                  date(2024, 8, 10), date(2025, 6, 28), date(2025, 7, 19), date(2026, 7, 4)]
    trip_order = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]
    for d, i in zip(trip_dates, trip_order):
        plan.append((d, "trip", TRIPS[i]))

    plan.sort(key=lambda p: (p[0], p[1]))
    rides = []
    number = 212          # the club counted its rides long before the GPS era
    trip_number = 27
    brevet_code = 10000 + 14
    code = 118
    for n, (d, kind, payload) in enumerate(plan):
        seed = 1000 + n
        if kind in ("day", "train"):
            title, route = payload
            start = datetime(d.year, d.month, d.day, 9 if kind == "day" else 8, 30 if n % 2 else 0)
            ride = Ride("day", title, [route], start, seed)
        elif kind == "night":
            title, route = payload
            ride = Ride("night", title, [route], datetime(d.year, d.month, d.day, 22, 0), seed)
        elif kind == "winter":
            ride = Ride("day", payload, [["Калининград", "Большое Исаково", "Калининград"]],
                        datetime(d.year, d.month, d.day, 11, 0), seed)
            ride.track = None
        elif kind == "brevet":
            title, km, route = payload
            ride = Ride("brevet", title, [route], datetime(d.year, d.month, d.day, 7 if km < 600 else 5, 0), seed)
            ride.brevet_km = km
        else:
            title, days = payload
            ride = Ride("trip", title, days, datetime(d.year, d.month, d.day, 9, 0), seed)
        if kind == "brevet":
            brevet_code += 1
            ride.code = brevet_code
        else:
            code += 1
            ride.code = code
            number += 1
            ride.number = number
            if kind == "trip":
                trip_number += 1
                ride.trip_number = trip_number
        r = random.Random(seed)
        if kind == "trip":
            count = 2 + int(r.random() * 5)
        elif kind == "brevet":
            count = 3 + int(r.random() * 9)
        else:
            count = 3 + int(r.random() * 14)
        ride.participants = _participants(r, count)
        ride.report = r.random() < 0.8 or kind == "trip"
        ride.photos = r.random() < 0.85
        rides.append(ride)

    # A few club rides with a track that was never published, and a ride from
    # before the logger whose date is known only roughly.
    day_rides = [r for r in rides if r.kind == "day" and r.track]
    for i in (3, 17, 29):
        day_rides[i].track = None
    rides[0].fuzzy_date = "весна 2022"
    rides[0].track = None
    big = [r for r in rides if r.kind == "day" and r.track][5]
    big.participants = _participants(random.Random(7), 22) + " и ещё 9 человек"
    # The newest rides are published on the site only (the demo's catalogue is older).
    for ride in rides[-NEWEST_COUNT:]:
        ride.newest = True
        if ride.track:
            ride.track = "site"
    return rides


def published_rides():
    """All rides of the site's list, newest first (the page's order)."""
    return list(reversed(build_rides()))


def catalogue_rides():
    """The rides of the demo's (older) catalogue, newest first."""
    return [r for r in published_rides() if not r.newest]


# ---------------------------------------------------------------- geometry

EARTH_KM_LAT = 111.134866666666666656
EARTH_KM_LON = 111.111111111111111126


def _to_xy(lat, lon, lat0):
    return ((lon) * math.cos(math.radians(lat0)) * EARTH_KM_LON, lat * EARTH_KM_LAT)


def _to_ll(x, y, lat0):
    return (y / EARTH_KM_LAT, x / (math.cos(math.radians(lat0)) * EARTH_KM_LON))


def _control_points(names, rng, lat0):
    """Waypoints with displaced intermediate points, in km."""
    pts = [_to_xy(*point(n), lat0) for n in expand_spit(names)]
    out = [pts[0]]
    for (x1, y1), (x2, y2) in zip(pts, pts[1:]):
        length = math.hypot(x2 - x1, y2 - y1)
        # Short legs (spit roads, crossings) stay straight.
        k = int(length / 9.0) if length > 12 else 0
        nx, ny = (-(y2 - y1) / length, (x2 - x1) / length) if length > 0 else (0, 0)
        amp = min(0.045 * length, 2.0)
        for i in range(1, k + 1):
            t = i / (k + 1)
            off = amp * (2 * rng.random() - 1) * math.sin(math.pi * t)
            out.append((x1 + (x2 - x1) * t + nx * off, y1 + (y2 - y1) * t + ny * off))
        out.append((x2, y2))
    # Drop repeated points (out-and-back waypoints).
    dedup = [out[0]]
    for p in out[1:]:
        if math.hypot(p[0] - dedup[-1][0], p[1] - dedup[-1][1]) > 0.05:
            dedup.append(p)
    return dedup


def _catmull_rom(pts, step_km=0.02):
    """Centripetal Catmull-Rom spline through pts, sampled about every step_km."""
    if len(pts) < 2:
        return list(pts)
    ext = [(2 * pts[0][0] - pts[1][0], 2 * pts[0][1] - pts[1][1])] + list(pts) + \
          [(2 * pts[-1][0] - pts[-2][0], 2 * pts[-1][1] - pts[-2][1])]
    out = []
    for i in range(1, len(ext) - 2):
        p0, p1, p2, p3 = ext[i - 1], ext[i], ext[i + 1], ext[i + 2]

        def tj(ti, a, b):
            return ti + max(math.hypot(b[0] - a[0], b[1] - a[1]), 1e-6) ** 0.5
        t0 = 0.0
        t1 = tj(t0, p0, p1)
        t2 = tj(t1, p1, p2)
        t3 = tj(t2, p2, p3)
        seg = math.hypot(p2[0] - p1[0], p2[1] - p1[1])
        n = max(2, int(seg / step_km))
        for k in range(n):
            t = t1 + (t2 - t1) * k / n

            def lerp(a, b, ta, tb):
                w = (t - ta) / (tb - ta)
                return (a[0] + (b[0] - a[0]) * w, a[1] + (b[1] - a[1]) * w)
            a1 = lerp(p0, p1, t0, t1)
            a2 = lerp(p1, p2, t1, t2)
            a3 = lerp(p2, p3, t2, t3)
            b1 = lerp(a1, a2, t0, t2)
            b2 = lerp(a2, a3, t1, t3)
            out.append(lerp(b1, b2, t1, t2))
    out.append(pts[-1])
    return out


class Path:
    """A polyline in km with arc-length lookup."""

    def __init__(self, pts):
        self.pts = pts
        self.cum = [0.0]
        for a, b in zip(pts, pts[1:]):
            self.cum.append(self.cum[-1] + math.hypot(b[0] - a[0], b[1] - a[1]))
        self.length = self.cum[-1]
        self._i = 0

    def at(self, s):
        """Position and unit direction at arc length s (s must not decrease between calls)."""
        s = min(max(s, 0.0), self.length)
        i = self._i
        while i < len(self.cum) - 2 and self.cum[i + 1] < s:
            i += 1
        self._i = i
        a, b = self.pts[i], self.pts[i + 1]
        seg = self.cum[i + 1] - self.cum[i]
        w = (s - self.cum[i]) / seg if seg > 0 else 0.0
        dx, dy = b[0] - a[0], b[1] - a[1]
        d = math.hypot(dx, dy) or 1.0
        return a[0] + dx * w, a[1] + dy * w, dx / d, dy / d


# Smooth relief: a low base with the region's uplands, clipped to 0..200 m.
HILLS = [
    # lat, lon, radius (deg of lat), height (m)
    (54.86, 20.28, 0.07, 75),     # Galtgarben ridge on the Sambia peninsula
    (54.39, 22.55, 0.16, 140),    # Vishtynets upland
    (54.50, 22.25, 0.22, 45),     # Gusev plateau
    (54.42, 21.55, 0.25, 40),     # Pravdinsk - Zheleznodorozhny heights
    (54.42, 20.60, 0.18, 45),     # Bagrationovsk - Warmian heights
    (54.40, 19.98, 0.10, 55),     # Mamonovo hills
    (55.10, 20.76, 0.12, 28),     # dunes of the Curonian spit
    (54.05, 20.90, 0.6, 90),      # Warmia and Masuria (beyond the border)
    (54.0, 22.7, 0.5, 80),        # Suwalki hills
    (54.8, 24.0, 1.0, 60),        # Lithuanian plain
]


def elevation(lat, lon):
    h = 4.0 + 8.0 * max(0.0, min(1.0, (lon - 20.0) / 2.5)) + 6.0 * max(0.0, min(1.0, (55.0 - lat) / 0.7))
    for hl, hn, r, height in HILLS:
        dy = (lat - hl) / r
        dx = (lon - hn) * 0.58 / r
        h += height * math.exp(-(dx * dx + dy * dy))
    # Undulations of a few metres every couple of kilometres.
    h += 3.0 * math.sin(lat * 317.0) * math.cos(lon * 211.0) + 1.5 * math.sin(lat * 911.0 + lon * 577.0)
    # The Neman delta polders lie at sea level.
    if lat > 54.95 and 21.2 < lon < 21.8:
        h *= 0.35
    return max(-1.5, min(198.0, h))


def _wobble(rng):
    """A smooth random function of distance: a few sines with random phases."""
    comps = [(2 * math.pi / wl, amp, rng.random() * 2 * math.pi) for wl, amp in
             ((0.35, 0.002), (1.1, 0.004), (3.7, 0.007))]
    return lambda s: sum(a * math.sin(k * s + ph) for k, a, ph in comps)


class Fix:
    __slots__ = ("lat", "lon", "ele", "time")

    def __init__(self, lat, lon, ele, time):
        self.lat, self.lon, self.ele, self.time = lat, lon, ele, time


def _ride_day(names, start, rng, speed_kmh, target_points, stops, lat0):
    """The fixes of one day's ride along the waypoint chain.

    The logging interval is chosen so that the day yields about target_points
    fixes: short rides get a fix every few seconds, long days a sparser one,
    which keeps the demo small."""
    path = Path(_catmull_rom(_control_points(names, rng, lat0)))
    interval_s = max(2, min(60, round(path.length / speed_kmh * 3600 / target_points)))
    wob = _wobble(rng)
    ph1, ph2 = rng.random() * 6.28, rng.random() * 6.28
    ele_bias = (rng.random() - 0.5) * 4.0
    # Stops: (arc length, seconds); the destination stop comes at half way.
    stop_list = sorted(stops(path.length, rng))
    fixes = []
    t = 0.0
    s = 0.0
    si = 0
    while True:
        x, y, ux, uy = path.at(s)
        off = wob(s)
        lat, lon = _to_ll(x - uy * off, y + ux * off, lat0)
        ele = elevation(lat, lon) + ele_bias + 0.6 * math.sin(t / 97.0 + ph2)
        fixes.append(Fix(lat, lon, ele, start + timedelta(seconds=round(t))))
        if s >= path.length:
            break
        if si < len(stop_list) and s >= stop_list[si][0]:
            # Standing still: the logger keeps a sparse, jittering fix.
            pause = stop_list[si][1]
            si += 1
            waited = 0
            while waited + 60 < pause:
                waited += 60
                jx, jy = (rng.random() - 0.5) * 0.006, (rng.random() - 0.5) * 0.006
                lat2, lon2 = _to_ll(x - uy * off + jx, y + ux * off + jy, lat0)
                fixes.append(Fix(lat2, lon2, ele + (rng.random() - 0.5) * 1.2,
                                 start + timedelta(seconds=round(t + waited))))
            t += pause
        v = speed_kmh * (1.0 + 0.10 * math.sin(t / 613.0 + ph1) + 0.05 * math.sin(t / 131.0 + ph2))
        dt = interval_s
        t += dt
        s += v * dt / 3600.0
    return fixes


def _fmt_time(dt_local):
    utc = dt_local - timedelta(hours=2)     # Kaliningrad time is UTC+2
    return utc.strftime("%Y-%m-%dT%H:%M:%SZ")


def ride_tracks(ride):
    """The days of the ride's track: a list of fix lists, one per riding day."""
    rng = random.Random(ride.seed * 7919)
    lat0 = 54.7
    days = []
    if ride.kind == "brevet":
        # A brevet rides through the night: one track of the whole distance.
        names = ride.days[0]

        def stops(length, r):
            return [(length * f, 600 + int(r.random() * 900)) for f in (0.25, 0.5, 0.75)]
        days.append(_ride_day(names, ride.start, random.Random(ride.seed), 24.5 + rng.random() * 3,
                              1800, stops, lat0))
        return days
    if ride.kind == "trip":
        start = ride.start
        n = len(ride.days)
        for i, names in enumerate(ride.days):
            if names is None:
                continue
            day_start = datetime(start.year, start.month, start.day, 9 + (i % 2), 15 * (i % 3)) + timedelta(days=i)
            # Sparser logging on long trips keeps the files small.
            points = 750 if n <= 4 else (450 if n <= 9 else 250)

            def stops(length, r):
                return [(length * 0.45, 1800 + int(r.random() * 1800)), (length * 0.8, 300 + int(r.random() * 600))]
            days.append(_ride_day(names, day_start, random.Random(ride.seed * 31 + i),
                                  15.0 + rng.random() * 3, points, stops, lat0))
        return days
    names = ride.days[0]
    if ride.kind == "night":
        def stops(length, r):
            return [(length * 0.5, 900 + int(r.random() * 900))]
        days.append(_ride_day(names, ride.start, random.Random(ride.seed), 16.5 + rng.random() * 2,
                              800, stops, lat0))
        return days

    def stops(length, r):
        return [(length * 0.3, 300 + int(r.random() * 300)), (length * 0.5, 2400 + int(r.random() * 1800))]
    days.append(_ride_day(names, ride.start, random.Random(ride.seed), 18.0 + rng.random() * 3,
                          900, stops, lat0))
    return days


def gpx_text(ride):
    """The ride's track as a GPX 1.1 document in the style of a Garmin logger."""
    days = ride_tracks(ride)
    first = days[0][0].time
    out = ['<?xml version="1.0" encoding="UTF-8" standalone="no" ?>',
           '<gpx xmlns="http://www.topografix.com/GPX/1/1" creator="eTrex 30" version="1.1" '
           'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
           'xsi:schemaLocation="http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd">',
           '  <metadata>',
           '    <link href="http://www.garmin.com">',
           '      <text>Garmin International</text>',
           '    </link>',
           '    <time>%s</time>' % _fmt_time(first - timedelta(minutes=3)),
           '  </metadata>']
    for fixes in days:
        out.append('<trk>')
        out.append('<name>%s</name>' % fixes[0].time.strftime("%Y-%m-%d %H:%M:%S"))
        out.append('<trkseg>')
        for f in fixes:
            out.append('<trkpt lat="%.6f" lon="%.6f">' % (f.lat, f.lon))
            out.append('<ele>%.1f</ele>' % f.ele)
            out.append('<time>%s</time>' % _fmt_time(f.time))
            out.append('</trkpt>')
        out.append('</trkseg>')
        out.append('</trk>')
    out.append('</gpx>')
    return ("\n".join(out) + "\n").encode("utf-8")

