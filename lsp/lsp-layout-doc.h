// The language server's answers for an open layout file: the reader's errors
// as diagnostics over the key or value each points at, hover over a part's
// table or a name the file uses, and completion of the names a join, a
// sensor's or the train's piece, or a section's pieces take.
#pragma once
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "lsp/lsp-document.h"
#include "lsp/lsp-layout.h"

nlohmann::json lsp_layout_diagnostics(const lsp_document& doc, const lsp_layout& layout);
nlohmann::json lsp_layout_hover(const lsp_document& doc, const lsp_layout& layout, size_t offset);
// `names` is the last reading of the file that got as far as its names (a
// file being typed is often no TOML for a moment).
nlohmann::json lsp_layout_completion(const lsp_document& doc, const layout_desc& names, size_t offset);
