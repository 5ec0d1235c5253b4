// The language server's messages on a byte stream.
#include "layoutcheck/lsp-protocol.h"

#include <cctype>
#include <limits>

namespace {

// One header line without its CR LF (a lone LF is taken too); false at the
// end of the stream before any byte.
bool read_line(std::istream& in, std::string& line) {
  // Every byte up to the line feed is taken from the stream, but only the first 4096 are kept, so
  // an endless header line costs bounded memory and the next call still starts on a new line.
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

// Both strings must end at the same index: "content" against "content-length" leaves the loop
// without a mismatch and is refused by the last test.
bool equal_nocase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return i == a.size() && b[i] == '\0';
}

}  // namespace

// Reads headers up to a blank line, then exactly as many bytes as Content-Length gives. A stream
// that ends before any header line is a normal end; one that ends later is bad. `body` is touched
// only once the length is accepted.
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
    // Lines without a colon and headers of other names are passed over, yet they count as the
    // start of a message.
    if (colon == std::string::npos) continue;
    if (!equal_nocase(line.substr(0, colon), "content-length")) continue;
    size_t i = colon + 1;
    while (i < line.size() && line[i] == ' ') ++i;
    length = 0;
    bad_length = i == line.size();
    for (; i < line.size(); ++i) {
      // The bound is tested before each digit is added, so length * 10 + 9 still fits in size_t.
      // Anything but a digit, trailing spaces included, makes the length bad.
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
  // Tested before the resize, so a huge announced length allocates nothing. The body is skipped so
  // that the next read begins at the following header.
  if (length > max_body) {
    in.ignore(static_cast<std::streamsize>(length));
    error = "a message of " + std::to_string(length) + " bytes is larger than the server takes";
    return lsp_read_status::bad;
  }
  body.resize(length);
  in.read(body.data(), static_cast<std::streamsize>(length));
  if (static_cast<size_t>(in.gcount()) != length) {
    error = "the stream ended inside a message";
    return lsp_read_status::bad;
  }
  return lsp_read_status::message;
}

bool lsp_writer::send(const nlohmann::json& message) {
  // Invalid UTF-8 in a string is replaced instead of making dump throw. The text is complete
  // before the lock is taken, and its size in bytes is what the header must announce.
  const std::string body = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Held across header, body and flush, so messages sent from several threads cannot mix on the
  // stream.
  std::lock_guard<std::mutex> lock(mutex_);
  out_ << "Content-Length: " << body.size() << "\r\n\r\n" << body;
  out_.flush();
  return static_cast<bool>(out_);
}
