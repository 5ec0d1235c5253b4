// layoutcheck --lsp: a language server for layout scripts on standard input
// and output.
#pragma once
#include <chrono>
#include <istream>
#include <ostream>

struct lsp_server_options {
  // How long a document must stay unedited before its sweep starts (a save
  // starts it at once). The client may set it with the initialization
  // option "sweepDelay" (milliseconds).
  std::chrono::milliseconds settle{400};
};

// Serves one client until it sends exit or the input ends. Returns the exit
// status: 0 after shutdown then exit, else 1.
int lsp_server_run(std::istream& in, std::ostream& out, const lsp_server_options& options = {});

// The program's --lsp: standard input and output as the client's channel.
int lsp_server_main();
