#pragma once
// A small well-formedness check for the KML pieces the generator writes:
// elements balance, "&" starts one of XML's five entities, a CDATA section
// ends at its first "]]>", no "]]>" stands in text, and no byte below 0x20
// other than tab, CR and LF appears. Returns what is wrong, or an empty text.
#include <string>
#include <string_view>

std::string XmlFragmentFault(std::string_view xml);

// Whether the text is valid UTF-8 with only characters XML allows.
bool IsXmlUtf8(std::string_view text);
