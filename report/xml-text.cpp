// Text set into XML and HTML-like markup.
#include "report/xml-text.h"

// Works byte by byte, so a multi-byte UTF-8 character passes through whole under kept but becomes
// one '?' per byte under printable, where tabs and line ends turn into '?' too.
std::string xml_text(std::string_view text, xml_bytes other) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        const bool odd = byte < 0x20 || byte >= 0x7F;
        out += other == xml_bytes::printable && odd ? '?' : c;
      }
    }
  }
  return out;
}
