#pragma once
// The rule that keeps pages away from addresses and the unpack script:
// only code texts "v" or "b" + four digits may name an archive or a track.
#include "fuzz/fuzz_support.h"
#include "rideupdate/unpack_script.h"

#include <set>
#include <string>
#include <vector>

inline bool IsCodeText(std::string_view text)
{
    if (text.size() != 5 || (text[0] != 'v' && text[0] != 'b'))
        return false;
    for (char c : text.substr(1))
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Each address must be site + "/maps/" + code text + "tr.rar"; the script
// written for them may name tracks and archives only by those code texts.
inline void CheckDownloadsAndScript(const std::vector<std::string>& addresses, const std::string& site)
{
    const std::string prefix = site + "/maps/";
    std::set<std::string> codes;
    for (const std::string& a : addresses) {
        const bool shaped = a.size() == prefix.size() + 11 && a.starts_with(prefix) && a.ends_with("tr.rar")
                            && IsCodeText(std::string_view(a).substr(prefix.size(), 5));
        FUZZ_CHECK(shaped, "address \"" + a + "\"");
        codes.insert(a.substr(prefix.size(), 5));
    }
    const std::string script = UnpackScriptText(addresses, "/opt/ridesuite");
    for (std::string_view suffix : {"tr.rar", "tr.gpx"}) {
        for (size_t at = script.find(suffix); at != std::string::npos; at = script.find(suffix, at + 1)) {
            const std::string code = at >= 5 ? script.substr(at - 5, 5) : std::string();
            FUZZ_CHECK(codes.count(code) == 1, "the script names \"" + code + std::string(suffix) + "\"\n" + script);
        }
    }
    // The addresses' names are all the script takes from outside.
    std::string rest = script;
    for (const std::string& code : codes)
        for (size_t at = rest.find(code); at != std::string::npos; at = rest.find(code))
            rest.erase(at, code.size());
    for (unsigned char c : rest)
        FUZZ_CHECK(c == '\n' || (c >= 0x20 && c < 0x7F), "unexpected byte in the script\n" + script);
}
