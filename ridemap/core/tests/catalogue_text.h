#pragma once
// Catalogues written in the test as UTF-8 text and read as the club keeps
// them: code page 1251 with CR LF lines.
#include "ridemap/core/viewer_catalogue.h"

#include "common/codepage.h"
#include "testsupport/testsupport.h"

#include <string>

namespace cataloguetext {

inline RideCatalogue ReadText(const std::string& utf8)
{
    testsupport::TempDir dir;
    std::string bytes;
    for (char c : Utf8ToCp1251(utf8)) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    testsupport::WriteFile(dir.path() / "vplist.txt", bytes);
    RideCatalogue catalogue;
    ReadCatalogue((dir.path() / "vplist.txt").string(), catalogue);
    return catalogue;
}

}  // namespace cataloguetext
