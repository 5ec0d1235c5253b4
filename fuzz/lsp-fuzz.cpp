// Fuzz target: the language server driven through a session decoded from the
// input: opens, edits, closes, saves, hovers and other requests on two
// scripts and the layout file of one of them (so that its edits check the
// script again and its sweeps run on the layout's model), malformed messages, and pauses of a few milliseconds between
// them, so that the sweep worker is caught settling, sweeping or handing a
// result over at any point of the session. The messages go through a pipe to
// the real message loop on a thread of its own, with its real sweep worker;
// every session ends with shutdown and exit.
//
// Besides a crash or a sanitizer report (run it under AddressSanitizer and
// ThreadSanitizer), a finding is any of: the loop not ending with status 0,
// a request of the session left unanswered, or output that is not a sequence
// of whole messages.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>

#include "lsp/lsp-protocol.h"
#include "lsp/lsp-server.h"

namespace {

using json = nlohmann::json;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "lsp-fuzz: %s\n", what);
    std::abort();
  }
}

// The client's end of the server's input: what is written comes out of the
// stream as it arrives; a read waits for it until the pipe is closed.
class pipe_buf : public std::streambuf {
 public:
  void write(const std::string& bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_ += bytes;
    }
    ready_.notify_one();
  }
  void close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    ready_.notify_one();
  }

 protected:
  int_type underflow() override {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return !pending_.empty() || closed_; });
    if (pending_.empty()) return traits_type::eof();
    reading_.swap(pending_);
    pending_.clear();
    setg(reading_.data(), reading_.data(), reading_.data() + reading_.size());
    return traits_type::to_int_type(reading_[0]);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::string pending_, reading_;
  bool closed_ = false;
};

// Whole scripts an edit may set: two that sweep (differing in one number),
// one with an error, one that never comes home, and nothing.
const char* const scripts[] = {
    "# shuttle\n M 1;\n:0:\n R 24 1 4 5;\n ? 1 10;\n X 300 2;\n:1:\n J 0;\n/\n",
    "# shuttle\n M 1;\n:0:\n R 24 1 4 5;\n ? 1 10;\n X 301 2;\n:1:\n J 0;\n/\n",
    " M 5;",
    ":0:\n S 1;\n:1:\n ? 2 2;\n J 1;\n:2:\n J 1;\n/\n",
    "",
};
// Whole layout files for a.txt: one the scripts fit (a single piece in a
// ring, every sensor on it but the off-track button), one that lacks a sensor
// they name, and one with errors.
const char* const layouts[] = {
    "[sections.main]\ntrack = 1\npieces = [\"oval\"]\n"
    "[pieces.oval]\nlength = 400\nstart = \"oval.end\"\n"
    "[sensors.pass]\nnumber = 2\npiece = \"oval\"\nat = 300\n"
    "[sensors.brake]\nnumber = 4\npiece = \"oval\"\nat = 50\n"
    "[sensors.stop]\nnumber = 5\npiece = \"oval\"\nat = 100\n"
    "[sensors.button]\nnumber = 1\noff_track = true\n"
    "[braking.gentle]\nprofile = 1\n"
    "[train]\npiece = \"oval\"\nat = 10\n",
    "[sections.main]\ntrack = 1\npieces = [\"oval\"]\n"
    "[pieces.oval]\nlength = 400\nstart = \"oval.end\"\n"
    "[sensors.stop]\nnumber = 5\npiece = \"oval\"\nat = 100\n"
    "[train]\npiece = \"oval\"\nat = 10\n",
    "[pieces.oval]\nlength = -4\nstart = \"ova.end\"\n[train]\npiece = \"",
};
const char* const uris[] = {"file:///work/a.txt", "file:///work/b%20c.txt", "file:///work/a.layout.toml"};
constexpr size_t LAYOUT_URI = 2;
const char* const requests[] = {
    "textDocument/hover",          "textDocument/definition", "textDocument/references",
    "textDocument/documentSymbol", "textDocument/completion", "textDocument/codeLens",
    "textDocument/codeAction",
};

// The input read as a session: each event an operation byte and its operands.
struct session {
  const uint8_t* data;
  size_t size, at = 0;
  pipe_buf& pipe;
  std::set<std::string> asked;  // the ids of the requests sent
  int next_id = 0;
  int64_t version = 0;

  uint8_t next() { return at < size ? data[at++] : 0; }
  // Bytes of the input itself, for text and malformed messages.
  std::string bytes(size_t n) {
    n = std::min(n, size - at);
    std::string s(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return s;
  }
  std::string text(size_t uri) {
    const uint8_t pick = next();
    if (uri == LAYOUT_URI) {
      const size_t known = sizeof layouts / sizeof layouts[0];
      return pick < 200 ? std::string(layouts[pick % known]) : bytes(pick - 200u);
    }
    const size_t known = sizeof scripts / sizeof scripts[0];
    return pick < 200 ? std::string(scripts[pick % known]) : bytes(pick - 200u);
  }
  json position() { return {{"line", next() % 12}, {"character", next() % 10}}; }

  void send(const json& message) {
    const std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
    pipe.write("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  void notify(const char* method, json params) {
    send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
  }
  std::string request(const char* method, json params) {
    const std::string id = "fuzz-" + std::to_string(++next_id);
    asked.insert(id);
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
    return id;
  }

  void run() {
    const uint8_t setup = next();
    request("initialize",
            {{"capabilities", {{"workspace", {{"codeLens", {{"refreshSupport", setup >= 128}}}}}}},
             {"initializationOptions", {{"sweepDelay", static_cast<unsigned>(setup % 16)}}}});
    notify("initialized", json::object());
    int pause_ms = 0;
    for (int events = 0; at < size && events < 200; ++events) {
      const uint8_t op = next();
      const size_t uri = next() % (sizeof uris / sizeof uris[0]);
      const json doc = {{"uri", uris[uri]}};
      switch (op % 10) {
        case 0:
          notify("textDocument/didOpen", {{"textDocument",
                                           {{"uri", doc["uri"]},
                                            {"languageId", "layout-script"},
                                            {"version", ++version},
                                            {"text", text(uri)}}}});
          break;
        case 1:
          notify("textDocument/didChange",
                 {{"textDocument", {{"uri", doc["uri"]}, {"version", ++version}}},
                  {"contentChanges", json::array({{{"text", text(uri)}}})}});
          break;
        case 2: {
          const json start = position(), end = position();
          notify("textDocument/didChange",
                 {{"textDocument", {{"uri", doc["uri"]}, {"version", ++version}}},
                  {"contentChanges", json::array({{{"range", {{"start", start}, {"end", end}}},
                                                   {"text", bytes(next() % 8)}}})}});
          break;
        }
        case 3:
          notify("textDocument/didClose", {{"textDocument", doc}});
          break;
        case 4:
          notify("textDocument/didSave", {{"textDocument", doc}});
          break;
        case 5:
          request("textDocument/hover", {{"textDocument", doc}, {"position", position()}});
          break;
        case 6: {
          // A pause: the worker settles, sweeps or hands over meanwhile.
          const int ms = std::min(next() % 8, 60 - pause_ms);
          pause_ms += ms;
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
          break;
        }
        case 7: {
          const json where = position();
          request(requests[next() % (sizeof requests / sizeof requests[0])],
                  {{"textDocument", doc},
                   {"position", where},
                   {"range", {{"start", where}, {"end", where}}},
                   {"context", {{"includeDeclaration", true}, {"diagnostics", json::array()}}}});
          break;
        }
        case 8: {
          // Params of the input's bytes without quotes: brackets nested deep,
          // or not JSON at all, but never a member that makes it another message.
          std::string raw = bytes(next());
          std::replace(raw.begin(), raw.end(), '"', '[');
          std::string params;
          for (int copies = next() % 8; copies >= 0; --copies) params += raw;
          const std::string body =
              "{\"jsonrpc\":\"2.0\",\"method\":\"$/fuzz\",\"params\":" + params + "}";
          pipe.write("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
          break;
        }
        default:
          pipe.write("Content-Length: none\r\n\r\n");
          break;
      }
    }
    request("shutdown", nullptr);
    notify("exit", nullptr);
    pipe.close();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pipe_buf pipe;
  std::istream in(&pipe);
  std::ostringstream out;
  int status = -1;
  std::thread server([&] { status = lsp_server_run(in, out); });
  session s{data, size, 0, pipe, {}, 0, 0};
  s.run();
  server.join();
  check(status == 0, "the session did not end with shutdown and exit");

  // The output: whole messages only, one answering each request.
  std::istringstream answers(out.str());
  std::string body, error;
  lsp_read_status read;
  while ((read = lsp_read_message(answers, body, error)) == lsp_read_status::message) {
    json message;
    check(lsp_parse_message(body, message, error), "the server wrote a message that is not JSON");
    if (message.contains("id") && message["id"].is_string() && !message.contains("method"))
      s.asked.erase(message["id"].get<std::string>());
  }
  check(read == lsp_read_status::end, "the server's output ends inside a message");
  check(s.asked.empty(), "a request was never answered");
  return 0;
}
