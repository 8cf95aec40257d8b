#pragma once
// The viewer's texts between std::string (UTF-8, or code page 1251 as the
// club's files hold them) and QString.
#include "common/codepage.h"

#include <QString>

#include <string>

inline QString Utf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline QString FromCp1251(const std::string& text) { return Utf8(Cp1251ToUtf8(text)); }
