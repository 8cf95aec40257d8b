#include "ridemap/core/colour_table.h"

#include <random>

namespace {

constexpr Colour kFixedColours[16] = {
    0x006000, 0x0000E0, 0x800080, 0x804000, 0x004080, 0xFF0080, 0x8000FF, 0xFF8080,
    0xFF00FF, 0x808000, 0x000000, 0x008080, 0x4080FF, 0x00FF00, 0x808080, 0x404000,
};

}  // namespace

std::vector<Colour> BuildColourTable(size_t size, uint32_t seed)
{
    std::vector<Colour> table(std::begin(kFixedColours), std::end(kFixedColours));
    std::mt19937 random(seed);
    std::uniform_int_distribution<Colour> component(0, 254);
    while (table.size() < size) {
        Colour red = component(random);
        Colour green = component(random);
        Colour blue = component(random);
        table.push_back(red + 256 * green + 65536 * blue);
    }
    return table;
}

Colour RowColour(std::vector<Colour>& table, size_t row, uint32_t seed)
{
    if (row >= table.size())
        table = BuildColourTable(row + 1 > 2 * table.size() ? row + 1 : 2 * table.size(), seed);
    return table[row];
}
