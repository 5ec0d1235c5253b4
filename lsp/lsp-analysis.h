// What the language server knows of one version of a document: the checker's
// diagnostics, the labels as the engine's first pass defines them, where
// jumps name them, and (once a sweep is done) what ran. From these it answers
// the editor's questions, all as protocol JSON.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "check/check.h"
#include "lsp/lsp-document.h"
#include "lsp/lsp-layout.h"
#include "lsp/lsp-position.h"
#include "report/layout-findings.h"
#include "sweep/sweep.h"
#include "session/script-parts.h"
#include "session/session.h"

struct lsp_label_use {
  uint8_t label = 0;
  lsp_line line;
  size_t from = 0, to = 0;  // the number's bytes
  bool definition = false;  // a label line (else a jump's parameter)
};

struct lsp_analysis {
  check_result check;
  // The line each label is defined on as the engine's first pass leaves its
  // label table; none when undefined.
  std::optional<lsp_line> label_line[SCRIPT_LABELS];
  std::vector<lsp_label_use> labels;  // in text order
  // The script's layout, when it has one, and what the checks found against
  // it (lsp_layout_script_diags).
  std::shared_ptr<const lsp_layout> layout;
  std::vector<check_diag> layout_diags;
  size_t layout_errors = 0;
  // What the sweep's report says of the layout (its findings by name), for a
  // script that loads with a layout that reads.
  std::shared_ptr<const report_layout> report;
  // The parts the script's statements are shown with: the layout's, once it
  // reads without errors; else none, and every part is its number.
  const layout_parts& parts() const;
};

// Checks the document's text on this thread (it drives the engine), with
// its layout when it has one.
lsp_analysis lsp_analyze(const lsp_document& doc,
                         std::shared_ptr<const lsp_layout> layout = nullptr);

// A diagnostic's place in the text: its start and the end of its token or
// statement, the statement as `reader` (over the document's text) reads it.
void lsp_diag_span(const lsp_document& doc, text_reader& reader, lsp_engine_position at,
                   size_t& from, size_t& to);

// textDocument/publishDiagnostics parameters' "diagnostics": the checks', and
// the sweep's findings when `sweep` is given. `path` names the file in
// replay commands.
nlohmann::json lsp_diagnostics(const std::string& uri, const std::string& path,
                               const lsp_document& doc, const lsp_analysis& a,
                               const sweep_result* sweep);

nlohmann::json lsp_hover(const lsp_document& doc, const lsp_analysis& a, const sweep_result* sweep,
                         size_t offset);
nlohmann::json lsp_definition(const std::string& uri, const lsp_document& doc,
                              const lsp_analysis& a, size_t offset);
nlohmann::json lsp_references(const std::string& uri, const lsp_document& doc,
                              const lsp_analysis& a, size_t offset, bool include_declaration);
nlohmann::json lsp_symbols(const lsp_document& doc, const lsp_analysis& a);
nlohmann::json lsp_completion(const lsp_document& doc, const lsp_analysis& a, size_t offset);
nlohmann::json lsp_code_lenses(const lsp_document& doc, const sweep_result* sweep);
// Quick fixes for the diagnostics on lines first..last.
nlohmann::json lsp_code_actions(const std::string& uri, const lsp_document& doc,
                                const lsp_analysis& a, lsp_line first, lsp_line last);
