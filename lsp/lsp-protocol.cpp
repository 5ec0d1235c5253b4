// The language server's messages on a byte stream.
#include "lsp/lsp-protocol.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <new>

namespace {

// One header line without its CR LF (a lone LF is taken too); false at the
// end of the stream before any byte.
bool read_line(std::istream& in, std::string& line) {
  line.clear();
  int ch;
  bool any = false;
  while ((ch = in.get()) != std::char_traits<char>::eof()) {
    any = true;
    if (ch == '\n') break;
    if (line.size() < 4096) line += static_cast<char>(ch);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

bool equal_nocase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return i == a.size() && b[i] == '\0';
}

// Reads past n bytes. Not istream::ignore, which waits for a byte beyond
// them: on a pipe, for the client's next message, which the client sends
// only once this one is answered.
void skip(std::istream& in, size_t n) {
  char buffer[4096];
  while (n > 0 && in.read(buffer, static_cast<std::streamsize>(std::min(n, sizeof buffer)))) {
    n -= static_cast<size_t>(in.gcount());
  }
}

// Whether the body's arrays and objects nest deeper than max_depth; brackets
// inside strings are text. A body that is not JSON may pass: the parser
// refuses it.
bool nests_deeper(const std::string& body, size_t max_depth) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

lsp_read_status lsp_read_message(std::istream& in, std::string& body, std::string& error,
                                 size_t max_body) {
  std::string line;
  bool have_length = false, bad_length = false, any = false;
  size_t length = 0;
  for (;;) {
    if (!read_line(in, line)) {
      if (!any) return lsp_read_status::end;
      error = "the stream ended inside a message header";
      return lsp_read_status::bad;
    }
    if (line.empty()) {
      if (any) break;
      continue;  // blank lines between messages
    }
    any = true;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (!equal_nocase(line.substr(0, colon), "content-length")) continue;
    size_t i = colon + 1;
    while (i < line.size() && line[i] == ' ') ++i;
    length = 0;
    bad_length = i == line.size();
    for (; i < line.size(); ++i) {
      if (line[i] < '0' || line[i] > '9' || length > (std::numeric_limits<size_t>::max() - 9) / 10) {
        bad_length = true;
        break;
      }
      length = length * 10 + static_cast<size_t>(line[i] - '0');
    }
    have_length = true;
  }
  if (!have_length || bad_length) {
    error = have_length ? "the Content-Length header is not a number"
                        : "a message without Content-Length";
    return lsp_read_status::bad;
  }
  if (length > max_body) {
    skip(in, length);
    error = "a message of " + std::to_string(length) + " bytes is larger than the server takes";
    return lsp_read_status::bad;
  }
  try {
    body.resize(length);
  } catch (const std::bad_alloc&) {
    // Skipped like a message too large, so the stream stays in step.
    std::string().swap(body);
    skip(in, length);
    error = "no memory for a message of " + std::to_string(length) + " bytes";
    return lsp_read_status::bad;
  }
  in.read(body.data(), static_cast<std::streamsize>(length));
  if (static_cast<size_t>(in.gcount()) != length) {
    error = "the stream ended inside a message";
    return lsp_read_status::bad;
  }
  return lsp_read_status::message;
}

bool lsp_parse_message(const std::string& body, nlohmann::json& message, std::string& error,
                       size_t max_depth) {
  if (nests_deeper(body, max_depth)) {
    error = "nested deeper than " + std::to_string(max_depth);
    return false;
  }
  message = nlohmann::json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    error = "not JSON";
    return false;
  }
  return true;
}

bool lsp_writer::send(const nlohmann::json& message) {
  const std::string body = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::lock_guard<std::mutex> lock(mutex_);
  out_ << "Content-Length: " << body.size() << "\r\n\r\n" << body;
  out_.flush();
  return static_cast<bool>(out_);
}
