#include "common/codepage.h"

#include <iconv.h>
#include <langinfo.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace {

// The code page's 256 characters as UTF-8, taken from iconv once; an
// undefined byte maps to an empty text.
struct Cp1251Tables {
    std::array<std::string, 256> toUtf8;
    std::unordered_map<char32_t, unsigned char> fromUnicode;
};

char32_t DecodeUtf8(std::string_view s, size_t& pos);

const Cp1251Tables& Tables()
{
    static const Cp1251Tables tables = [] {
        Cp1251Tables t;
        iconv_t cd = iconv_open("UTF-8", "CP1251");
        if (cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("iconv cannot convert from CP1251");
        for (int b = 0; b < 256; ++b) {
            char in = static_cast<char>(b);
            char out[8];
            char* inp = &in;
            size_t inLeft = 1;
            char* outp = out;
            size_t outLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1)) {
                t.toUtf8[b].assign(out, outp);
                size_t pos = 0;
                t.fromUnicode.emplace(DecodeUtf8(t.toUtf8[b], pos), static_cast<unsigned char>(b));
            }
        }
        iconv_close(cd);
        return t;
    }();
    return tables;
}

constexpr char32_t kInvalid = 0xFFFFFFFF;

// One code point from pos, advancing pos; kInvalid (and one byte) for a
// malformed sequence.
char32_t DecodeUtf8(std::string_view s, size_t& pos)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int extra;
    char32_t cp;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        ++pos;
        return kInvalid;
    }
    if (pos + extra >= s.size()) {
        ++pos;
        return kInvalid;
    }
    for (int i = 1; i <= extra; ++i) {
        unsigned char c = byte(pos + i);
        if ((c & 0xC0) != 0x80) {
            ++pos;
            return kInvalid;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))
        || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return kInvalid;
    }
    pos += extra + 1;
    return cp;
}

}  // namespace

std::string Cp1251ToUtf8(std::string_view text)
{
    const auto& t = Tables().toUtf8;
    std::string out;
    out.reserve(text.size() * 2);
    for (unsigned char c : text) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else
            out += t[c];
    }
    return out;
}

std::string Utf8ToCp1251(std::string_view text)
{
    const auto& map = Tables().fromUnicode;
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = DecodeUtf8(text, pos);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        auto it = map.find(cp);
        out += it == map.end() ? '?' : static_cast<char>(it->second);
    }
    return out;
}

void InitConsoleLocale()
{
    std::setlocale(LC_ALL, "");
    // Numbers in the output must keep "." whatever the user's locale says.
    std::setlocale(LC_NUMERIC, "C");
}

std::string ToConsole(std::string_view utf8)
{
    const char* codeset = nl_langinfo(CODESET);
    if (!codeset || std::strcmp(codeset, "UTF-8") == 0)
        return std::string(utf8);
    iconv_t cd = iconv_open(codeset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(utf8);
    std::string out;
    char buffer[1024];
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    while (inLeft > 0) {
        char* outp = buffer;
        size_t outLeft = sizeof buffer;
        size_t r = iconv(cd, &in, &inLeft, &outp, &outLeft);
        out.append(buffer, outp);
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // Unshowable or malformed: one "?" for the whole character.
            out += '?';
            size_t pos = static_cast<size_t>(in - utf8.data());
            DecodeUtf8(utf8, pos);
            size_t skipped = pos - static_cast<size_t>(in - utf8.data());
            in += skipped;
            inLeft -= skipped;
        }
    }
    iconv_close(cd);
    return out;
}

namespace {

// Capitals whose small letters lie outside the regular blocks.
constexpr std::pair<unsigned char, unsigned char> kOddCapitals[] = {
    {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D}, {0x8E, 0x9E},
    {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4}, {0xAA, 0xBA}, {0xAF, 0xBF},
    {0xB2, 0xB3}, {0xBD, 0xBE},
};

constexpr std::array<unsigned char, 256> MakeFoldTable()
{
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = static_cast<unsigned char>(b);
    for (int b = 'A'; b <= 'Z'; ++b)
        t[b] = static_cast<unsigned char>(b + 0x20);
    for (int b = 0xC0; b <= 0xDF; ++b)
        t[b] = static_cast<unsigned char>(b + 0x20);
    for (auto [capital, small] : kOddCapitals)
        t[capital] = small;
    t[0xA8] = 0xE5;  // Ё
    t[0xB8] = 0xE5;  // ё
    return t;
}

constexpr std::array<unsigned char, 256> kFold = MakeFoldTable();

}  // namespace

std::string FoldCp1251(std::string_view text)
{
    std::string folded(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i)
        folded[i] = static_cast<char>(kFold[static_cast<unsigned char>(text[i])]);
    return folded;
}
