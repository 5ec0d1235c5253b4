// A script's layout as the language server holds it: which layout file
// belongs to a script (NAME.layout.toml beside NAME.txt), that file read by
// the layout reader, the model a sweep and a command run with, and the words
// hover shows for a part. The text comes from the editor while the layout
// document is open there, else from the disk: the server decides which.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "check/check.h"
#include "layout/layout-file.h"
#include "session/layout-parts.h"
#include "session/session.h"

struct lsp_layout {
  std::string uri;
  std::string path;  // as replay commands name the file
  std::string name;  // the file's name, as messages show it
  layout_file_result file;
  // Once the file has no errors: the model every run of the script drives
  // (shared by the sweeps and commands that use it, so an edit of the layout
  // never frees it under one of them) and its parts.
  std::shared_ptr<const layout_model> model;
  layout_parts parts;
};

// Whether a document is a layout file: its name ends in ".layout.toml".
bool lsp_is_layout_uri(const std::string& uri);
// The layout document of a script's URI: its name without its last
// extension, and ".layout.toml" ("" for a layout document itself).
std::string lsp_layout_uri_of(const std::string& script_uri);

// Reads a layout document's text; `path` is the file its URI names.
std::shared_ptr<const lsp_layout> lsp_layout_read(const std::string& uri, const std::string& path,
                                                  const std::string& text);

// What a script's checks add for its layout: with a layout that has errors,
// one diagnostic on line 1 that says where (the script is then checked
// without it); with one that reads, every part the script names that the
// layout lacks (check/check-layout), for a script that passed its checks.
std::vector<check_diag> lsp_layout_script_diags(const lsp_layout& layout, const std::string& image,
                                                const check_result& check);

// What the layout says of a part, in markdown: its kind, number and name,
// what it is joined to or where it is, and where the file declares it.
std::string lsp_layout_part_words(const layout_desc& desc, layout_part_kind kind, int number);
// The same for a piece (by index) of the plan.
std::string lsp_layout_piece_words(const layout_desc& desc, size_t piece);
// And for a turnout (by index).
std::string lsp_layout_turnout_words(const layout_desc& desc, size_t turnout);
