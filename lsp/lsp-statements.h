// The language server's view of the statements: each letter, its parameters
// named and what it does in words, read from the engine's statement table.
#pragma once
#include <string>
#include <vector>

struct lsp_statement {
  char letter = 0;
  std::string summary;              // what it does, in words
  std::vector<std::string> params;  // each parameter's meaning, in order
  std::string usage;                // as a user writes it, without the leading blank and ';'
};

// The statement of a letter; false for a byte that is no statement letter.
bool lsp_statement_find(int letter, lsp_statement& out);

// Every statement, in the table's order.
std::vector<lsp_statement> lsp_statement_all();
