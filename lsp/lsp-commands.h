// The language server's commands (workspace/executeCommand): the command
// line's reports of one open script, returned as text for the editor to show
// beside it. Each is made by the same code as its option of layoutcheck.
#pragma once
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "check/check.h"
#include "report/layout-findings.h"
#include "sweep/sweep.h"

// The protocol's error for a request that is valid but cannot be carried out.
inline constexpr int LSP_REQUEST_FAILED = -32803;

// A command that cannot be carried out: `code` is the JSON-RPC error.
struct lsp_command_error : std::runtime_error {
  int code;
  lsp_command_error(int c, const std::string& message) : std::runtime_error(message), code(c) {}
};

// The script a command is about, as the server holds it.
struct lsp_command_script {
  std::string path;    // the file, as replay commands and titles name it
  std::string image;   // its bytes
  check_result check;  // what the checks found in them
  std::shared_ptr<const sweep_result> sweep;  // every seed's run, when already done
  // The model of the script's layout, when it has one that reads: every run
  // the command makes drives it.
  std::shared_ptr<const layout_model> layout;
  std::shared_ptr<const report_layout> report;  // what the reports say of it
};

// The command names, for the initialize result's executeCommandProvider.
std::vector<std::string> lsp_command_names();

// The document a command is about: its first argument, a URI; throws
// lsp_command_error for a command or arguments the server does not know.
std::string lsp_command_uri(const std::string& command, const nlohmann::json& arguments);

// Runs the command on the script: {"title", "kind", "text"}, where kind says
// what the text is ("text": a report, "svg": a picture, "dot": a graph for
// Graphviz). A sweep the command needed and ran is left in script.sweep. Runs
// the engine on this thread (and the sweep on its workers).
nlohmann::json lsp_command_run(const std::string& command, const nlohmann::json& arguments,
                               lsp_command_script& script);
