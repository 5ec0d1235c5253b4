// layoutcheck --lsp: the server's message loop, its lifecycle and the
// documents it keeps.
#include "lsp/lsp-server.h"

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "check/check-io.h"
#include "failure/failure.h"
#include "lsp/lsp-analysis.h"
#include "lsp/lsp-commands.h"
#include "lsp/lsp-document.h"
#include "lsp/lsp-layout-doc.h"
#include "lsp/lsp-layout.h"
#include "lsp/lsp-protocol.h"
#include "lsp/lsp-sweep.h"
#include "platform/platform.h"
#include "version.h"

namespace {

using json = nlohmann::json;

// A request that cannot be answered: its JSON-RPC error.
struct rpc_error : std::runtime_error {
  int code;
  rpc_error(int c, const std::string& message) : std::runtime_error(message), code(c) {}
};

// A layout file is a few kilobytes written by hand: a larger file by its
// name is some other file, and no layout.
constexpr size_t LAYOUT_FILE_LIMIT = 1 << 20;

struct open_document {
  lsp_document doc;
  // A script: what its checks found (with its layout), and its sweep.
  lsp_analysis analysis;
  std::shared_ptr<const sweep_result> sweep;  // of this check, once done
  // Which check this is: a new one for every edit of the script or of its
  // layout, so that a sweep with an older layout is never taken.
  int64_t generation = 0;
  // A layout file: this version read, and the last reading that got as far
  // as the file's names (for completion while the file is no TOML).
  std::shared_ptr<const lsp_layout> layout;
  std::shared_ptr<const lsp_layout> names;
};

// The file a file: URI names, for replay commands; other URIs as they are.
std::string uri_path(const std::string& uri) {
  if (uri.rfind("file://", 0) != 0) return uri;
  std::string path;
  for (size_t i = 7; i < uri.size(); ++i) {
    auto hex = [](char c) {
      return c >= '0' && c <= '9'                     ? c - '0'
             : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                      : -1;
    };
    if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
      path += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  // file:///C:/dir on Windows
  if (path.size() > 2 && path[0] == '/' && path[2] == ':') path.erase(0, 1);
  return path;
}

const json& member(const json& object, const char* key) {
  if (!object.is_object() || !object.contains(key))
    throw rpc_error(LSP_INVALID_PARAMS, std::string("missing ") + key);
  return object[key];
}

const std::string& string_member(const json& object, const char* key) {
  const json& v = member(object, key);
  if (!v.is_string()) throw rpc_error(LSP_INVALID_PARAMS, std::string(key) + " is not a string");
  return v.get_ref<const std::string&>();
}

class server {
 public:
  server(std::ostream& out, const lsp_server_options& options) : out_(out), options_(options) {}

  // Handles one message; false once exit has come.
  bool handle(const std::string& body);
  int status() const { return shutdown_ ? 0 : 1; }
  void bad_message(const std::string& error) {
    out_.send({{"jsonrpc", "2.0"},
               {"id", nullptr},
               {"error", {{"code", LSP_PARSE_ERROR}, {"message", error}}}});
  }
  void stop_sweeps() { sweeper_.reset(); }
  // Reports a failure: a log message when it has a subject (a notification's
  // method, a document's URI), else the error of the request with this id (of
  // a message whose id is not known when null).
  void failed(const json* id, const std::string* subject, const std::string& what) noexcept;

 private:
  json request(const std::string& method, const json& params);
  json execute_command(const json& params, std::unique_lock<std::mutex>& lock);
  void take_sweep(const std::string& uri, open_document& d,
                  std::shared_ptr<const sweep_result> result);
  void notification(const std::string& method, const json& params);
  json initialize(const json& params);
  open_document& document(const json& params);
  void changed(const std::string& uri, open_document& d, bool saved);
  void check_script(const std::string& uri, open_document& d, bool now);
  void check_scripts_of(const std::string& layout_uri);
  std::shared_ptr<const lsp_layout> layout_of(const std::string& script_uri);
  void publish(const std::string& uri, const open_document& d);
  void sweep_done(const std::string& uri, int64_t version,
                  std::shared_ptr<const sweep_result> result, const std::string& error);
  void log(const std::string& message, int type = 1) {
    out_.send({{"jsonrpc", "2.0"},
               {"method", "window/logMessage"},
               {"params", {{"type", type}, {"message", message}}}});
  }

  lsp_writer out_;
  lsp_server_options options_;
  std::mutex
      mutex_;  // the documents and the client's capabilities, between the loop and the sweeps
  std::map<std::string, open_document> documents_;
  lsp_encoding encoding_ = lsp_encoding::utf16;
  bool initialized_ = false, shutdown_ = false, lens_refresh_ = false;
  int64_t checks_ = 0;  // the last open_document::generation given
  uint64_t next_request_ = 0;
  std::unique_ptr<lsp_sweeper> sweeper_;  // last: its thread stops before the rest goes
};

bool server::handle(const std::string& body) {
  json message;
  const json* id = nullptr;             // a request's, once known: a failure is its answer
  const std::string* notice = nullptr;  // a notification's method: a failure is logged
  try {
    std::string error;
    if (!lsp_parse_message(body, message, error)) {
      bad_message(error);
      return true;
    }
    const bool has_id = message.is_object() && message.contains("id") &&
                        (message["id"].is_number_integer() || message["id"].is_string());
    if (!message.is_object() || !message.contains("method") || !message["method"].is_string()) {
      // A response to one of the server's own requests needs nothing; anything else is no request.
      if (has_id && (message.contains("result") || message.contains("error"))) return true;
      out_.send({{"jsonrpc", "2.0"},
                 {"id", has_id ? message["id"] : json(nullptr)},
                 {"error",
                  {{"code", LSP_INVALID_REQUEST}, {"message", "not a request or notification"}}}});
      return true;
    }
    const std::string& method = message["method"].get_ref<const std::string&>();
    if (!has_id) {
      if (method == "exit") return false;
      notice = &method;
      const json params = message.value("params", json::object());
      std::lock_guard<std::mutex> lock(mutex_);
      if (initialized_ && !shutdown_) notification(method, params);
      return true;
    }
    id = &message["id"];
    json reply = {{"jsonrpc", "2.0"}, {"id", *id}};
    try {
      const json params = message.value("params", json::object());
      std::unique_lock<std::mutex> lock(mutex_);
      if (!initialized_ && method != "initialize")
        throw rpc_error(LSP_SERVER_NOT_INITIALIZED, "not initialized");
      if (shutdown_) throw rpc_error(LSP_INVALID_AFTER_SHUTDOWN, "the server is shut down");
      reply["result"] = method == "workspace/executeCommand" ? execute_command(params, lock)
                                                             : request(method, params);
    } catch (const lsp_command_error& e) {
      reply["error"] = {{"code", e.code}, {"message", e.what()}};
    } catch (const rpc_error& e) {
      reply["error"] = {{"code", e.code}, {"message", e.what()}};
    } catch (const json::exception& e) {
      reply["error"] = {{"code", LSP_INVALID_PARAMS}, {"message", e.what()}};
    }
    out_.send(reply);
  } catch (...) {
    // Anything else (out of memory among it) fails this message alone.
    std::string storage;
    const std::string& what = failure_text(storage);
    failed(id, notice, what);
  }
  return true;
}

void server::failed(const json* id, const std::string* subject, const std::string& what) noexcept {
  try {
    if (subject != nullptr) {
      log(*subject + ": " + what);
    } else {
      out_.send({{"jsonrpc", "2.0"},
                 {"id", id != nullptr ? *id : json(nullptr)},
                 {"error", {{"code", LSP_INTERNAL_ERROR}, {"message", what}}}});
    }
  } catch (...) {
    // Not even the failure can be told (no memory left for it): the loop goes on.
  }
}

json server::initialize(const json& params) {
  if (initialized_) throw rpc_error(LSP_INVALID_REQUEST, "initialize came twice");
  if (!params.is_object()) throw rpc_error(LSP_INVALID_PARAMS, "initialize takes an object");
  const json caps = params.value("capabilities", json::object());
  std::string encoding = "utf-16";
  if (caps.is_object()) {
    const json general = caps.value("general", json::object());
    if (general.is_object() && general.contains("positionEncodings") &&
        general["positionEncodings"].is_array()) {
      for (const json& e : general["positionEncodings"]) {
        if (e == "utf-8") encoding = "utf-8";
      }
    }
    const json workspace = caps.value("workspace", json::object());
    if (workspace.is_object()) {
      const json lens = workspace.value("codeLens", json::object());
      lens_refresh_ = lens.is_object() && lens.value("refreshSupport", false) == true;
    }
  }
  encoding_ = encoding == "utf-8" ? lsp_encoding::utf8 : lsp_encoding::utf16;
  const json init = params.value("initializationOptions", json::object());
  if (init.is_object() && init.contains("sweepDelay") && init["sweepDelay"].is_number_unsigned())
    options_.settle = std::chrono::milliseconds(init["sweepDelay"].get<uint32_t>());
  sweeper_ = std::make_unique<lsp_sweeper>(
      [this](const std::string& uri, int64_t version, std::shared_ptr<const sweep_result> result,
             const std::string& error) { sweep_done(uri, version, std::move(result), error); },
      options_.settle);
  initialized_ = true;  // once everything a document needs is ready
  return {{"capabilities",
           {{"positionEncoding", encoding},
            {"textDocumentSync",
             {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
            {"hoverProvider", true},
            {"definitionProvider", true},
            {"referencesProvider", true},
            {"documentSymbolProvider", true},
            {"completionProvider", {{"triggerCharacters", json::array({" "})}}},
            {"codeLensProvider", {{"resolveProvider", false}}},
            {"codeActionProvider", {{"codeActionKinds", json::array({"quickfix"})}}},
            {"executeCommandProvider", {{"commands", lsp_command_names()}}}}},
          {"serverInfo", {{"name", "layoutcheck"}, {"version", TOOLS_VERSION}}}};
}

open_document& server::document(const json& params) {
  const std::string& uri = string_member(member(params, "textDocument"), "uri");
  auto it = documents_.find(uri);
  if (it == documents_.end()) throw rpc_error(LSP_INVALID_PARAMS, "no open document " + uri);
  return it->second;
}

json server::request(const std::string& method, const json& params) {
  if (method == "initialize") return initialize(params);
  if (method == "shutdown") {
    shutdown_ = true;
    return nullptr;
  }
  auto at = [&](const open_document& d) {
    size_t offset = 0;
    if (!d.doc.offset_of(member(params, "position"), offset))
      throw rpc_error(LSP_INVALID_PARAMS, "bad position");
    return offset;
  };
  if (method == "textDocument/hover") {
    const open_document& d = document(params);
    if (d.layout) return lsp_layout_hover(d.doc, *d.layout, at(d));
    return lsp_hover(d.doc, d.analysis, d.sweep.get(), at(d));
  }
  if (method == "textDocument/completion") {
    const open_document& d = document(params);
    if (d.layout) return lsp_layout_completion(d.doc, d.names->file.desc, at(d));
    return lsp_completion(d.doc, d.analysis, at(d));
  }
  // A layout file has no labels, blocks, lenses or quick fixes.
  const bool names_place = method == "textDocument/definition" || method == "textDocument/references";
  if ((names_place || method == "textDocument/documentSymbol" || method == "textDocument/codeLens" ||
       method == "textDocument/codeAction") &&
      document(params).layout)
    return names_place ? json(nullptr) : json::array();
  const std::string uri = method.rfind("textDocument/", 0) == 0 && params.contains("textDocument")
                              ? string_member(member(params, "textDocument"), "uri")
                              : std::string();
  if (method == "textDocument/definition") {
    const open_document& d = document(params);
    return lsp_definition(uri, d.doc, d.analysis, at(d));
  }
  if (method == "textDocument/references") {
    const open_document& d = document(params);
    const json context = params.value("context", json::object());
    const bool declaration =
        context.is_object() && context.value("includeDeclaration", false) == true;
    return lsp_references(uri, d.doc, d.analysis, at(d), declaration);
  }
  if (method == "textDocument/documentSymbol") {
    const open_document& d = document(params);
    return lsp_symbols(d.doc, d.analysis);
  }
  if (method == "textDocument/codeLens") {
    const open_document& d = document(params);
    return lsp_code_lenses(d.doc, d.sweep.get());
  }
  if (method == "textDocument/codeAction") {
    const open_document& d = document(params);
    const json& range = member(params, "range");
    size_t from = 0, to = 0;
    if (!d.doc.offset_of(member(range, "start"), from) ||
        !d.doc.offset_of(member(range, "end"), to))
      throw rpc_error(LSP_INVALID_PARAMS, "bad range");
    return lsp_code_actions(uri, d.doc, d.analysis, d.doc.line_of(from), d.doc.line_of(to));
  }
  throw rpc_error(LSP_METHOD_NOT_FOUND, "method not found: " + method);
}

void server::notification(const std::string& method, const json& params) {
  if (method == "textDocument/didOpen") {
    const json& item = member(params, "textDocument");
    const std::string& uri = string_member(item, "uri");
    const json& version = member(item, "version");
    open_document& d = documents_[uri];
    d.doc = lsp_document(string_member(item, "text"),
                         version.is_number_integer() ? version.get<int64_t>() : 0, encoding_);
    changed(uri, d, true);
  } else if (method == "textDocument/didChange") {
    open_document& d = document(params);
    const std::string& uri = string_member(member(params, "textDocument"), "uri");
    const json& changes = member(params, "contentChanges");
    if (!changes.is_array()) throw rpc_error(LSP_INVALID_PARAMS, "contentChanges is not an array");
    std::string error;
    for (const json& change : changes) {
      if (!d.doc.apply_change(change, error)) log(uri + ": " + error);
    }
    const json version = params["textDocument"].value("version", json());
    d.doc.set_version(version.is_number_integer() ? version.get<int64_t>() : d.doc.version() + 1);
    changed(uri, d, false);
  } else if (method == "textDocument/didSave") {
    open_document& d = document(params);
    const std::string& uri = string_member(member(params, "textDocument"), "uri");
    if (!d.layout && !d.sweep && d.analysis.check.errors == 0 && d.analysis.layout_errors == 0)
      sweeper_->schedule(uri, d.generation, d.doc.text(), true,
                         d.analysis.layout ? d.analysis.layout->model : nullptr);
  } else if (method == "textDocument/didClose") {
    const std::string& uri = string_member(member(params, "textDocument"), "uri");
    documents_.erase(uri);
    sweeper_->forget(uri);
    out_.send({{"jsonrpc", "2.0"},
               {"method", "textDocument/publishDiagnostics"},
               {"params", {{"uri", uri}, {"diagnostics", json::array()}}}});
    // Its scripts go on with the file on the disk, if any.
    if (lsp_is_layout_uri(uri)) check_scripts_of(uri);
  }
  // Other notifications ($/cancelRequest, initialized, ...) need nothing.
}

void server::changed(const std::string& uri, open_document& d, bool now) {
  if (!lsp_is_layout_uri(uri)) {
    check_script(uri, d, now);
    return;
  }
  // A layout file: read, its errors shown, and its scripts checked again
  // with this text.
  d.layout = lsp_layout_read(uri, uri_path(uri), d.doc.text());
  if (d.layout->file.ok() || !d.layout->file.desc.pieces.empty() || !d.names) d.names = d.layout;
  publish(uri, d);
  check_scripts_of(uri);
}

void server::check_script(const std::string& uri, open_document& d, bool now) {
  d.analysis = lsp_analyze(d.doc, layout_of(uri));
  d.sweep.reset();
  d.generation = ++checks_;
  publish(uri, d);
  // Only a script that passes its checks (and fits its layout) can run.
  if (d.analysis.check.errors == 0 && d.analysis.layout_errors == 0) {
    sweeper_->schedule(uri, d.generation, d.doc.text(), now,
                       d.analysis.layout ? d.analysis.layout->model : nullptr);
  } else {
    sweeper_->forget(uri);
  }
}

void server::check_scripts_of(const std::string& layout_uri) {
  for (auto& [uri, d] : documents_) {
    if (!lsp_is_layout_uri(uri) && lsp_layout_uri_of(uri) == layout_uri) check_script(uri, d, false);
  }
}

// The script's layout: the editor's text while it is open there, else the
// file on the disk; none when neither is there.
std::shared_ptr<const lsp_layout> server::layout_of(const std::string& script_uri) {
  const std::string uri = lsp_layout_uri_of(script_uri);
  if (uri.empty()) return nullptr;
  if (auto it = documents_.find(uri); it != documents_.end()) return it->second.layout;
  if (uri.rfind("file://", 0) != 0) return nullptr;
  std::vector<uint8_t> bytes;
  std::string error;
  if (!check_read_file(uri_path(uri), LAYOUT_FILE_LIMIT + 1, bytes, error) ||
      bytes.size() > LAYOUT_FILE_LIMIT)
    return nullptr;
  return lsp_layout_read(uri, uri_path(uri), std::string(bytes.begin(), bytes.end()));
}

void server::publish(const std::string& uri, const open_document& d) {
  out_.send({{"jsonrpc", "2.0"},
             {"method", "textDocument/publishDiagnostics"},
             {"params",
              {{"uri", uri},
               {"version", d.doc.version()},
               {"diagnostics",
                d.layout ? lsp_layout_diagnostics(d.doc, *d.layout)
                         : lsp_diagnostics(uri, uri_path(uri), d.doc, d.analysis, d.sweep.get())}}}});
}

void server::sweep_done(const std::string& uri, int64_t version,
                        std::shared_ptr<const sweep_result> result, const std::string& error) {
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = documents_.find(uri);
    if (it == documents_.end() || it->second.generation != version) return;
    if (!result) {
      log(uri + ": cannot run every seed: " + error);
      return;
    }
    take_sweep(uri, it->second, std::move(result));
  } catch (...) {
    std::string storage;
    const std::string& what = failure_text(storage);
    failed(nullptr, &uri, what);
  }
}

// The current version's sweep: its findings go out, and the lenses are asked for again.
void server::take_sweep(const std::string& uri, open_document& d,
                        std::shared_ptr<const sweep_result> result) {
  d.sweep = std::move(result);
  publish(uri, d);
  if (lens_refresh_) {
    out_.send({{"jsonrpc", "2.0"},
               {"id", "layoutcheck-" + std::to_string(++next_request_)},
               {"method", "workspace/codeLens/refresh"}});
  }
}

// A command runs on a copy of its document, without the lock, so that the
// sweep worker can go on publishing meanwhile; a sweep it ran is the
// document's own when no edit has come since.
json server::execute_command(const json& params, std::unique_lock<std::mutex>& lock) {
  const std::string& command = string_member(params, "command");
  const json arguments = params.value("arguments", json::array());
  const std::string uri = lsp_command_uri(command, arguments);
  auto it = documents_.find(uri);
  if (it == documents_.end()) throw rpc_error(LSP_INVALID_PARAMS, "no open document " + uri);
  if (it->second.layout)
    throw lsp_command_error(LSP_REQUEST_FAILED, uri_path(uri) + " is a layout file: its script runs");
  const lsp_analysis& a = it->second.analysis;
  lsp_command_script script{uri_path(uri), it->second.doc.text(), a.check, it->second.sweep,
                            a.layout ? a.layout->model : nullptr, a.report};
  const int64_t generation = it->second.generation;
  lock.unlock();
  json result = lsp_command_run(command, arguments, script);
  lock.lock();
  it = documents_.find(uri);
  if (it != documents_.end() && it->second.generation == generation && !it->second.sweep &&
      script.sweep) {
    sweeper_->forget(uri);
    take_sweep(uri, it->second, std::move(script.sweep));
  }
  return result;
}

}  // namespace

int lsp_server_run(std::istream& in, std::ostream& out, const lsp_server_options& options) {
  // A read must not flush the output as a tied stream does: the sweep
  // worker writes to it too, and only under the writer's lock.
  std::ostream* const tied = in.tie(nullptr);
  server s(out, options);
  std::string body, error;
  for (;;) {
    try {
      const lsp_read_status status = lsp_read_message(in, body, error);
      if (status == lsp_read_status::end) break;
      if (status == lsp_read_status::bad) {
        s.bad_message(error);
        if (!in) break;
        continue;
      }
      if (!s.handle(body)) break;
    } catch (...) {
      // handle() reports its own; this is a failure to read or refuse a message.
      std::string storage;
      s.failed(nullptr, nullptr, failure_text(storage));
      if (!in) break;
    }
  }
  s.stop_sweeps();
  in.tie(tied);
  return s.status();
}

int lsp_server_main() {
  platform_stdio_binary();
  std::ios::sync_with_stdio(false);
  return lsp_server_run(std::cin, std::cout);
}
