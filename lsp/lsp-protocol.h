// The language server's messages on a byte stream: each a header of
// "Content-Length: N" (and other fields, ignored) and a blank line, then N
// bytes of JSON.
#pragma once
#include <cstddef>
#include <istream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

enum class lsp_read_status {
  message,  // body holds one message's bytes
  end,      // the stream ended between messages
  bad,      // a header without a valid length: error says why; the stream
            // is read on from the next header
};

// Reads the next message. A message larger than max_body, or one there is no
// memory for, is skipped and reported as bad.
lsp_read_status lsp_read_message(std::istream& in, std::string& body, std::string& error,
                                 size_t max_body = size_t(1) << 26);

// The deepest nesting of arrays and objects a message may have: far beyond
// any editor's, and shallow enough that the parts of a JSON value that recurse
// (copying, comparing, writing it out) stay well within a thread's stack.
inline constexpr size_t LSP_MAX_DEPTH = 256;

// Parses one message's body. False, with error set, when it is not JSON or
// nests deeper than max_depth; such a message is refused before anything is
// built from it.
bool lsp_parse_message(const std::string& body, nlohmann::json& message, std::string& error,
                       size_t max_depth = LSP_MAX_DEPTH);

// Writes whole messages to one stream from any thread.
class lsp_writer {
 public:
  explicit lsp_writer(std::ostream& out) : out_(out) {}
  // False once the stream has failed.
  bool send(const nlohmann::json& message);

 private:
  std::mutex mutex_;
  std::ostream& out_;
};

// JSON-RPC error codes the server answers with.
inline constexpr int LSP_PARSE_ERROR = -32700;
inline constexpr int LSP_INVALID_REQUEST = -32600;
inline constexpr int LSP_METHOD_NOT_FOUND = -32601;
inline constexpr int LSP_INVALID_PARAMS = -32602;
inline constexpr int LSP_INTERNAL_ERROR = -32603;
inline constexpr int LSP_SERVER_NOT_INITIALIZED = -32002;
inline constexpr int LSP_INVALID_AFTER_SHUTDOWN = -32600;
