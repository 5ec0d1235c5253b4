// The language server's view of the statements: the letters, their
// parameters, how each is written and the words a hover shows all come from
// the engine's statement table (script/script-table.h), read in this one
// place.
#include "lsp/lsp-statements.h"

#include <cstring>

#include "session/session.h"

namespace {

lsp_statement from_table(const script_statement& st) {
  lsp_statement s;
  s.letter = st.letter;
  s.usage = st.usage;
  s.summary = st.summary;
  const size_t count = std::strlen(st.params);
  for (size_t i = 0; i < count; ++i) {
    const char* name = i < SCRIPT_PARAMS_MAX ? st.param_names[i] : nullptr;
    if (name == nullptr) {
      const script_param_rule* rule = script_param_rule_of(st.params[i]);
      name = rule != nullptr ? rule->name : "parameter";
    }
    s.params.push_back(name);
  }
  return s;
}

}  // namespace

bool lsp_statement_find(int letter, lsp_statement& out) {
  const script_statement* st = script_statement_of(letter);
  if (st == nullptr) return false;
  out = from_table(*st);
  return true;
}

std::vector<lsp_statement> lsp_statement_all() {
  std::vector<lsp_statement> all;
  for (const script_statement& st : script_statements) all.push_back(from_table(st));
  return all;
}
