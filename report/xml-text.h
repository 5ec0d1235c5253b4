// Text set into XML and HTML-like markup (the graph's labels, the run's
// picture): the characters markup reserves written as entities.
#pragma once
#include <string>
#include <string_view>

enum class xml_bytes {
  kept,      // every other byte as it is
  printable  // control bytes and bytes beyond ASCII as '?', for text not known to be UTF-8
};

std::string xml_text(std::string_view text, xml_bytes other = xml_bytes::kept);
