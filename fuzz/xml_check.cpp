#include "fuzz/xml_check.h"

#include <vector>

namespace {

bool IsAllowedByte(unsigned char c)
{
    return c >= 0x20 || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::string XmlFragmentFault(std::string_view xml)
{
    std::vector<std::string_view> open;
    size_t i = 0;
    while (i < xml.size()) {
        if (!IsAllowedByte(static_cast<unsigned char>(xml[i])))
            return "control character at " + std::to_string(i);
        if (xml.compare(i, 9, "<![CDATA[") == 0) {
            const size_t end = xml.find("]]>", i + 9);
            if (end == std::string_view::npos)
                return "CDATA section without its end at " + std::to_string(i);
            for (size_t k = i + 9; k < end; ++k)
                if (!IsAllowedByte(static_cast<unsigned char>(xml[k])))
                    return "control character in CDATA at " + std::to_string(k);
            i = end + 3;
        } else if (xml[i] == '<') {
            const size_t end = xml.find('>', i);
            if (end == std::string_view::npos)
                return "tag without its end at " + std::to_string(i);
            std::string_view tag = xml.substr(i + 1, end - i - 1);
            if (tag.find('<') != std::string_view::npos)
                return "\"<\" inside a tag at " + std::to_string(i);
            if (tag.starts_with('?') || tag.ends_with('/')) {
                // a declaration or an empty element
            } else if (tag.starts_with('/')) {
                if (open.empty() || open.back() != tag.substr(1))
                    return "end tag </" + std::string(tag.substr(1)) + "> closes nothing open";
                open.pop_back();
            } else {
                open.push_back(tag.substr(0, tag.find(' ')));
            }
            i = end + 1;
        } else if (xml[i] == '&') {
            static constexpr std::string_view kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
            bool known = false;
            for (std::string_view e : kEntities)
                known = known || xml.compare(i, e.size(), e) == 0;
            if (!known)
                return "bare \"&\" at " + std::to_string(i);
            ++i;
        } else if (xml.compare(i, 3, "]]>") == 0) {
            return "\"]]>\" in text at " + std::to_string(i);
        } else {
            ++i;
        }
    }
    if (!open.empty())
        return "element <" + std::string(open.back()) + "> left open";
    return {};
}

bool IsXmlUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned code;
        size_t extra;
        if (c < 0x80) {
            code = c;
            extra = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            code = c & 0x1F;
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            code = c & 0x0F;
            extra = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            code = c & 0x07;
            extra = 3;
        } else {
            return false;
        }
        if (text.size() - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            code = code << 6 | (d & 0x3F);
        }
        const unsigned minimum[] = {0, 0x80, 0x800, 0x10000};
        if (code < minimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE
            || code == 0xFFFF || (code < 0x20 && code != '\t' && code != '\r' && code != '\n'))
            return false;
        i += extra + 1;
    }
    return true;
}
