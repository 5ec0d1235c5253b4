// The language server's parts below its messages: positions in the editor's
// units, edits, the message framing, and the sweeps that settle and discard.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lsp/lsp-analysis.h"
#include "lsp/lsp-document.h"
#include "lsp/lsp-layout.h"
#include "lsp/lsp-protocol.h"
#include "lsp/lsp-sweep.h"

namespace {

using json = nlohmann::json;

// Exercises a language server's helpers by direct calls, with no server running. The first tests
// compare returned values and errors with tables of rows; the edit test carries one document from
// row to row. The sweeper tests hand texts to a worker thread and learn the outcome through a
// callback that records it in a struct under a mutex. That struct is declared before the sweeper,
// and its records are read without the lock only once the sweeper's scope has closed; both orders
// have to stay.
json pos(int line, int character) { return {{"line", line}, {"character", character}}; }

TEST(LspLayout, AScriptsLayoutIsTheFileNamedAfterIt) {
  const std::pair<std::string, std::string> rows[] = {
      {"file:///club/shuttle.txt", "file:///club/shuttle.layout.toml"},
      {"file:///club/shuttle.layout", "file:///club/shuttle.layout.toml"},
      {"file:///club/shuttle", "file:///club/shuttle.layout.toml"},
      {"file:///club.v2/shuttle", "file:///club.v2/shuttle.layout.toml"},  // a dot in a folder
      {"file:///club/.shuttle", "file:///club/.shuttle.layout.toml"},      // a leading dot
      {"file:///club/shuttle.layout.toml", ""},                           // a layout has none
      {"file:///club/shuttle.toml", "file:///club/shuttle.layout.toml"},
  };
  for (const auto& [script, layout] : rows) {
    EXPECT_EQ(lsp_layout_uri_of(script), layout) << script;
    // The empty expected URI doubles as the mark of a layout file, so each row also checks that
    // the two functions agree.
    EXPECT_EQ(lsp_is_layout_uri(script), layout.empty()) << script;
  }
}

TEST(LspDocument, PositionsInTheClientsUnits) {
  // "é" is 2 bytes and 1 UTF-16 unit, "😀" 4 bytes and 2 units; lines end in LF, CR LF and CR.
  const std::string text = "# \xC3\xA9x\n# \xF0\x9F\x98\x80y\r\n:0:\r/";
  struct row {
    lsp_encoding encoding;
    int line, character;
    size_t offset;
  };
  const row rows[] = {
      {lsp_encoding::utf16, 0, 2, 2},   {lsp_encoding::utf16, 0, 3, 4},   // after é
      {lsp_encoding::utf16, 1, 4, 12},  {lsp_encoding::utf16, 1, 3, 8},   // inside 😀: its start
      {lsp_encoding::utf16, 1, 99, 13}, {lsp_encoding::utf16, 2, 1, 16},  // past the line: its end
      {lsp_encoding::utf16, 3, 0, 19},  {lsp_encoding::utf16, 9, 0, 20},  // past the text
      {lsp_encoding::utf8, 0, 4, 4},    {lsp_encoding::utf8, 1, 6, 12},
      // A layout file's reader counts characters: 😀 is one.
      {lsp_encoding::utf32, 0, 3, 4},   {lsp_encoding::utf32, 1, 3, 12},
      {lsp_encoding::utf32, 1, 4, 13},
  };
  for (const row& r : rows) {
    lsp_document doc(text, 1, r.encoding);
    EXPECT_EQ(doc.line_count(), 4u);
    size_t offset = 0;
    ASSERT_TRUE(doc.offset_of(pos(r.line, r.character), offset));
    EXPECT_EQ(offset, r.offset) << r.line << ":" << r.character;
  }
  lsp_document doc(text, 1, lsp_encoding::utf16);
  EXPECT_EQ(doc.position(12), pos(1, 4));  // after 😀
  EXPECT_EQ(doc.position(4), pos(0, 3));
  size_t offset = 0;
  // Only malformed positions fail: a negative line, a missing character, a value that is no
  // object.
  EXPECT_FALSE(doc.offset_of(json{{"line", -1}, {"character", 0}}, offset));
  EXPECT_FALSE(doc.offset_of(json{{"line", 0}}, offset));
  EXPECT_FALSE(doc.offset_of(json("0:0"), offset));
}

// The server places a statement's parts in the document's own text, which
// may run past the script memory: a jump's label is found where the text
// writes it on each side of the memory's end (its line end the memory's last
// byte, the first byte past it, a line across the end, one far past it).
TEST(LspAnalysis, JumpsArePlacedOnBothSidesOfTheMemoryEnd) {
  constexpr size_t END = MEM_SIZE_DEFAULT;
  // The jump's line feed falls at `at` + 5, so END - 6 puts it on the memory's last byte and END -
  // 5 on the first byte past it. END - 2 leaves just the space and the J inside.
  for (const size_t at : {END - 7, END - 6, END - 5, END - 2, END, END + 900}) {
    SCOPED_TRACE(at);
    // ":1:", a comment up to `at`, then " J 1;" at `at`.
    const std::string text = ":1:\n#" + std::string(at - 6, 'x') + "\n J 1;\n/\n";
    // Five bytes and `at` - 6 fillers reach up to `at` - 2 and the line feed is `at` - 1. The
    // offsets expected below count from `at`, so the construction is checked first.
    ASSERT_EQ(text.substr(at, 5), " J 1;");
    const lsp_analysis a = lsp_analyze(lsp_document(text, 1, lsp_encoding::utf16));
    ASSERT_EQ(a.labels.size(), 2u);
    EXPECT_TRUE(a.labels[0].definition);
    EXPECT_EQ(a.labels[0].from, 1u);
    EXPECT_FALSE(a.labels[1].definition);
    EXPECT_EQ(a.labels[1].label, 1);
    // The filler is one long comment line, so the jump is on the third line whatever `at` is.
    EXPECT_EQ(a.labels[1].line, lsp_line::from_engine(3));
    // The range is half open and covers the label's digit alone, after the space, the J and the
    // second space.
    EXPECT_EQ(a.labels[1].from, at + 3);
    EXPECT_EQ(a.labels[1].to, at + 4);
  }
}

TEST(LspDocument, EditsInSequence) {
  // The rows share this document, so each position refers to the text the row before left behind,
  // and the rows cannot be reordered.
  lsp_document doc(":0:\n J 0;\n/\n", 1, lsp_encoding::utf16);
  struct row {
    json change;
    const char* text;
  };
  // In the third row the range from 1:1 back to 0:0 is put in order first: it removes everything
  // through the slash and leaves the last line feed. The fourth has no range and replaces the
  // whole text.
  const row rows[] = {
      {{{"range", {{"start", pos(1, 1)}, {"end", pos(1, 1)}}}, {"text", "S 1;\n "}},
       ":0:\n S 1;\n J 0;\n/\n"},
      {{{"range", {{"start", pos(0, 3)}, {"end", pos(2, 0)}}}, {"text", ""}}, ":0: J 0;\n/\n"},
      {{{"range", {{"start", pos(1, 1)}, {"end", pos(0, 0)}}}, {"text", ""}},
       "\n"},  // reversed range
      {{{"text", "#\r\n"}}, "#\r\n"},
  };
  for (const row& r : rows) {
    std::string error;
    ASSERT_TRUE(doc.apply_change(r.change, error)) << error;
    EXPECT_EQ(doc.text(), r.text);
  }
  std::string error;
  // A range that is no object and a change without text are both refused, and a refused change
  // must leave the text as it was.
  EXPECT_FALSE(doc.apply_change(json{{"range", 3}, {"text", "x"}}, error));
  EXPECT_FALSE(
      doc.apply_change(json{{"range", {{"start", pos(0, 0)}, {"end", pos(0, 0)}}}}, error));
  EXPECT_EQ(doc.text(), "#\r\n");
}

TEST(LspProtocol, Framing) {
  // All reads share one stream, so after a bad header the reader must stand at the next message or
  // the later rows fail. Header names match in either case. The last body ends before its 100
  // bytes, which is bad; only the read after it reports the end.
  std::istringstream in(
      "Content-Length: 2\r\n\r\n{}"
      "content-length: 7\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n[1,2,3]"
      "Content-Length: x\r\n\r\n"
      "Content-Type: none\r\n\r\n"
      "Content-Length: 4\r\n\r\nnull"
      "Content-Length: 100\r\n\r\n{\"cut\"");
  std::string body, error;
  struct row {
    lsp_read_status status;
    const char* body;
  };
  const row rows[] = {
      {lsp_read_status::message, "{}"},   {lsp_read_status::message, "[1,2,3]"},
      {lsp_read_status::bad, nullptr},    {lsp_read_status::bad, nullptr},
      {lsp_read_status::message, "null"}, {lsp_read_status::bad, nullptr},
      {lsp_read_status::end, nullptr},
  };
  for (const row& r : rows) {
    EXPECT_EQ(lsp_read_message(in, body, error), r.status);
    if (r.body != nullptr) {
      EXPECT_EQ(body, r.body);
    }
  }
  std::istringstream big("Content-Length: 10\r\n\r\n0123456789Content-Length: 1\r\n\r\n7");
  // The length 10 is over the limit of 5, yet the body must still be consumed: otherwise the next
  // read would start in the digits and not find the message "7".
  EXPECT_EQ(lsp_read_message(big, body, error, 5), lsp_read_status::bad);
  EXPECT_EQ(lsp_read_message(big, body, error, 5), lsp_read_status::message);
  EXPECT_EQ(body, "7");

  std::ostringstream out;
  lsp_writer writer(out);
  EXPECT_TRUE(writer.send(json{{"a", "\xC3\xA9"}}));
  // The length counts bytes: the body has 9 characters, but é takes two bytes, which makes 10.
  EXPECT_EQ(out.str(), "Content-Length: 10\r\n\r\n{\"a\":\"\xC3\xA9\"}");
}

// Objects and arrays count alike towards the limit: an object around 255 arrays is 256 deep and
// parses, around 256 arrays it is refused.
TEST(LspProtocol, NestingIsBoundedOutsideStrings) {
  const auto nest = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Twice the limit and unbalanced, so a counter that looked inside strings would refuse it.
  const std::string brackets(2 * LSP_MAX_DEPTH, '[');
  struct row {
    std::string body;
    const char* error;  // null: parsed
  };
  // An escaped quote keeps the string open, so the brackets after it are text. After an escaped
  // backslash the next quote closes the string, and the brackets count again: 1 + 256 is too deep.
  const row rows[] = {
      {nest(LSP_MAX_DEPTH), nullptr},
      {nest(LSP_MAX_DEPTH + 1), "nested deeper than 256"},
      {"{\"a\":" + nest(LSP_MAX_DEPTH - 1) + "}", nullptr},
      {"{\"a\":" + nest(LSP_MAX_DEPTH) + "}", "nested deeper than 256"},
      {"{\"text\":\"" + brackets + "\"}", nullptr},
      {"[\"\\\"" + brackets + "\"]", nullptr},  // after an escaped quote
      {"[\"\\\\\"," + nest(LSP_MAX_DEPTH) + "]",
       "nested deeper than 256"},  // after an escaped backslash
      {"[1,2", "not JSON"},
  };
  for (const row& r : rows) {
    json message;
    std::string error;
    EXPECT_EQ(lsp_parse_message(r.body, message, error), r.error == nullptr)
        << r.body.substr(0, 40);
    if (r.error != nullptr) {
      EXPECT_EQ(error, r.error) << r.body.substr(0, 40);
    }
  }
}

// What the sweeper handed over.
struct sweeps_done {
  // Guards calls, which the sweeper's callback fills while the test thread waits.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<int64_t, std::string>> calls;  // version, error
  // The returned function keeps a pointer to this struct, so the struct must stay in place and
  // outlive the sweeper.
  lsp_sweeper::done_fn callback() {
    return [this](const std::string&, int64_t version, std::shared_ptr<const sweep_result> r,
                  const std::string& error) {
      std::lock_guard<std::mutex> lock(mutex);
      // A result is reduced to its number of line_seeds and a null result to its error text, so
      // one string comparison covers both.
      calls.push_back({version, r ? std::to_string(r->line_seeds.size()) : "error: " + error});
      changed.notify_all();
    };
  }
  // n is the total since the test began, not since the last wait. The predicate also covers a
  // callback that came before the wait, and the 20 seconds turn a lost callback into a failure
  // instead of a hang.
  bool wait_for(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return calls.size() >= n; });
  }
};

TEST(LspSweeper, OnlyTheLatestVersionOnceSettled) {
  sweeps_done done;
  {
    // The settling time has to outlast the calls down to version 3, so that versions 1 and 2 are
    // replaced before a sweep of them starts.
    lsp_sweeper sweeper(done.callback(), std::chrono::milliseconds(200));
    sweeper.schedule("a", 1, ":0:\n J 0;\n/\n", false);
    sweeper.schedule("a", 2, ":0:\n S 1;\n J 0;\n/\n", false);
    sweeper.schedule("b", 7, ":0:\n J 0;\n/\n", false);
    // Forgotten while still waiting, so version 7 must not show up among the calls.
    sweeper.forget("b");
    sweeper.schedule("a", 3, ":0:\n S 1;\n S 2;\n J 0;\n/\n", false);
    ASSERT_TRUE(done.wait_for(1));
    // A failed sweep is handed over as an error; nothing stops the worker.
    sweeper.schedule("c", 1, " Q;\n/\n", true);
    ASSERT_TRUE(done.wait_for(2));
  }
  ASSERT_EQ(done.calls.size(), 2u);
  EXPECT_EQ(done.calls[0], (std::pair<int64_t, std::string>{3, "6"}));  // lines 0-5 of version 3
  EXPECT_EQ(done.calls[1].first, 1);
  // rfind from position 0 is a prefix test; the wording of the error is left open.
  EXPECT_EQ(done.calls[1].second.rfind("error: ", 0), 0u);
}

TEST(LspSweeper, ASweepOvertakenByAnEditIsThrownAway) {
  sweeps_done done;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> ran;
  // Each slow run overwrites this, so the check at the end sees the value from the sweep of "b".
  bool saw_stale = false;
  // A slow sweep runs until it is told it is stale; a quick one returns at once.
  auto run = [&](const std::string& image, const std::atomic<bool>& stale, const layout_model*) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ran.push_back(image);
      changed.notify_all();
    }
    if (image == "slow") {
      // At most 2000 steps of 5 ms, about 10 seconds: a sweep that is not told still ends, and the
      // test fails rather than hangs.
      for (int i = 0; i < 2000 && !stale; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::lock_guard<std::mutex> lock(mutex);
      saw_stale = stale;
    }
    return std::make_shared<const sweep_result>();
  };
  auto started = [&](size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return ran.size() >= n; });
  };
  {
    lsp_sweeper sweeper(done.callback(), std::chrono::milliseconds(0), run);
    sweeper.schedule("a", 1, "slow", true);
    // Version 1 must be running before version 2 arrives; otherwise it would be replaced while
    // waiting and no sweep would be overtaken.
    ASSERT_TRUE(started(1));
    sweeper.schedule("a", 2, "quick", true);
    ASSERT_TRUE(done.wait_for(1));
    // Closed while its sweep runs: nothing comes of it.
    sweeper.schedule("b", 1, "slow", true);
    ASSERT_TRUE(started(3));
    sweeper.forget("b");
  }
  EXPECT_TRUE(saw_stale);
  EXPECT_EQ(ran, (std::vector<std::string>{"slow", "quick", "slow"}));
  // The run function returned a result for the overtaken and the closed sweep too, so it is the
  // sweeper that discards them.
  ASSERT_EQ(done.calls.size(), 1u);
  EXPECT_EQ(done.calls[0].first, 2);
}

// An edit of the layout drops the server's model while a sweep with it runs:
// the job holds it until the sweep is done.
TEST(LspSweeper, ALayoutLivesAsLongAsTheSweepThatUsesIt) {
  const layout_file_result file = layout_file_parse(
      "name = \"siding\"\n[sections.main]\ntrack = 1\npieces = [\"siding\"]\n"
      "[pieces.siding]\nlength = 100\nstart = \"buffer\"\nend = \"buffer\"\n"
      "[train]\npiece = \"siding\"\nat = 10\n",
      "siding.layout.toml");
  ASSERT_TRUE(file.ok());
  sweeps_done done;
  std::mutex mutex;
  std::condition_variable changed;
  bool running = false, go = false;
  std::string seen;
  auto run = [&](const std::string&, const std::atomic<bool>&, const layout_model* layout) {
    std::unique_lock<std::mutex> lock(mutex);
    running = true;
    changed.notify_all();
    // Holds the sweep open until the test has dropped its own pointer; the name is read only
    // afterwards, when the job's share alone keeps the layout alive.
    changed.wait(lock, [&] { return go; });
    seen = layout != nullptr ? layout->desc().name : "no layout";
    return std::make_shared<const sweep_result>();
  };
  // Watches the layout without owning it, so the test does not itself prolong its life.
  std::weak_ptr<const layout_model> watch;
  {
    lsp_sweeper sweeper(done.callback(), std::chrono::milliseconds(0), run);
    {
      auto model = std::make_shared<const layout_model>(file.desc);
      watch = model;
      sweeper.schedule("a", 1, "script", true, model);
    }
    {
      std::unique_lock<std::mutex> lock(mutex);
      // Once the sweep is running, the model above is already out of scope, so whatever keeps the
      // layout alive is on the sweeper's side.
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return running; }));
      EXPECT_FALSE(watch.expired());
      go = true;
    }
    changed.notify_all();
    ASSERT_TRUE(done.wait_for(1));
  }
  EXPECT_EQ(seen, "siding");
  // The other half of the rule: with the sweep done and the sweeper gone, no share may be left
  // behind.
  EXPECT_TRUE(watch.expired());
}

TEST(LspSweeper, EveryFailureIsHandedOverAndTheWorkerGoesOn) {
  sweeps_done done;
  auto run = [](const std::string& image, const std::atomic<bool>&,
                const layout_model*) -> std::shared_ptr<const sweep_result> {
    // The three throws take different paths: bad_alloc gets a fixed text, an exception with a
    // message passes it on, and an int, which has none, becomes "unknown failure".
    if (image == "memory") throw std::bad_alloc();
    if (image == "odd") throw 42;
    if (image == "broken") throw std::runtime_error("broken");
    return std::make_shared<const sweep_result>();
  };
  // A callback that fails is its own to report; the worker takes the next job.
  auto callback = [record = done.callback()](const std::string& uri, int64_t version,
                                             std::shared_ptr<const sweep_result> r,
                                             const std::string& error) {
    // Throws before recording, so this job adds nothing to calls and the rows below count from 1.
    if (uri == "callback fails") throw std::runtime_error("cannot publish");
    record(uri, version, std::move(r), error);
  };
  const std::pair<const char*, const char*> rows[] = {
      {"memory", "error: out of memory"},
      {"odd", "error: unknown failure"},
      {"broken", "error: broken"},
      {"fine", "0"},
  };
  {
    lsp_sweeper sweeper(callback, std::chrono::milliseconds(0), run);
    sweeper.schedule("callback fails", 1, "fine", true);
    for (size_t i = 0; i < std::size(rows); ++i) {
      sweeper.schedule(rows[i].first, static_cast<int64_t>(i), rows[i].first, true);
      // Waiting after each job keeps the calls in row order, so calls[i] belongs to rows[i]. The
      // first wait also proves that the worker outlived the failed callback.
      ASSERT_TRUE(done.wait_for(i + 1)) << rows[i].first;
    }
  }
  ASSERT_EQ(done.calls.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(done.calls[i],
              (std::pair<int64_t, std::string>{static_cast<int64_t>(i), rows[i].second}));
  }
}

}  // namespace
