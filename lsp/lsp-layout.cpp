// A script's layout in the language server, and a part of it in words.
#include "lsp/lsp-layout.h"

#include <cstdint>

#include "check/check-layout.h"

namespace {

// Shared by the test for a layout URI and the building of one, so a URI that lsp_layout_uri_of
// returns passes lsp_is_layout_uri, and handing it back in gives "".
constexpr std::string_view LAYOUT_SUFFIX = ".layout.toml";

// The size test has to come first: for a text shorter than the suffix the subtraction would wrap,
// and compare throws for a start past the end.
bool ends_with(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A length in micrometres as the file writes it: centimetres.
std::string cm(int64_t um) {
  std::string text = std::to_string(um / 10'000);
  int64_t rest = um % 10'000;
  if (rest != 0) {
    // Adding 10'000 and dropping the leading 1 keeps the zeros in front of the fraction: 120'050
    // um leaves a rest of 50, which becomes "10050", then "0050", then "005", giving "12.005 cm".
    std::string digits = std::to_string(rest + 10'000).substr(1);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text + " cm";
}

std::string declared(const layout_place& place) {
  return "declared on line " + std::to_string(place.line);
}

// An index outside the pieces gives "?", so a sensor or section whose piece did not resolve can
// still be described.
std::string piece_name(const layout_desc& desc, int32_t piece) {
  return piece >= 0 && static_cast<size_t>(piece) < desc.pieces.size()
             ? desc.pieces[static_cast<size_t>(piece)].name
             : std::string("?");
}

// A link of a partly read file may name nothing yet.
std::string link_words(const layout_desc& desc, const layout_link& link) {
  // A buffer needs no index. For a piece or a turnout the index is checked against its own list
  // before layout_link_text gets the link.
  const bool known = link.to == layout_link::kind::buffer ||
                     (link.to == layout_link::kind::piece && link.index >= 0 &&
                      static_cast<size_t>(link.index) < desc.pieces.size()) ||
                     (link.to == layout_link::kind::turnout && link.index >= 0 &&
                      static_cast<size_t>(link.index) < desc.turnouts.size());
  return known ? "`" + layout_link_text(desc, link) + "`" : "nothing";
}

// Looks up by the part's number, not its index; the first match wins. The pointer goes into the
// vector itself, so it holds only while the description is alive and unchanged.
template <typename Part>
const Part* numbered(const std::vector<Part>& parts, int number) {
  for (const Part& p : parts) {
    if (p.number == number) return &p;
  }
  return nullptr;
}

}  // namespace

bool lsp_is_layout_uri(const std::string& uri) { return ends_with(uri, LAYOUT_SUFFIX); }

std::string lsp_layout_uri_of(const std::string& script_uri) {
  if (lsp_is_layout_uri(script_uri)) return "";
  const size_t slash = script_uri.find_last_of('/');
  const size_t dot = script_uri.find_last_of('.');
  // Only a dot after this point can end the name: "/a.b/run" keeps its whole text, while
  // "/a/run.v2.txt" becomes "/a/run.v2.layout.toml".
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  // A leading dot (".profile") starts a name, it ends none.
  const size_t end = dot != std::string::npos && dot > base ? dot : script_uri.size();
  return script_uri.substr(0, end) + std::string(LAYOUT_SUFFIX);
}

// The result is never null, even for a text with errors; those stay in its file member.
std::shared_ptr<const lsp_layout> lsp_layout_read(const std::string& uri, const std::string& path,
                                                  const std::string& text) {
  auto layout = std::make_shared<lsp_layout>();
  layout->uri = uri;
  layout->path = path;
  const size_t slash = uri.find_last_of('/');
  layout->name = slash == std::string::npos ? uri : uri.substr(slash + 1);
  layout->file = layout_file_parse(text, layout->name);
  // With errors, model stays null and parts keeps its default, so test one of them or file.ok()
  // before using the model.
  if (layout->file.ok()) {
    layout->model = std::make_shared<const layout_model>(layout->file.desc);
    layout->parts = layout_parts(layout->file.desc);
  }
  return layout;
}

// Gives either the single notice about a broken layout or the findings of check_layout, never
// both.
std::vector<check_diag> lsp_layout_script_diags(const lsp_layout& layout, const std::string& image,
                                                const check_result& check) {
  std::vector<check_diag> diags;
  if (!layout.file.ok()) {
    // Its warnings do not keep the script from its layout: only its errors count here.
    std::vector<const layout_file_error*> errors;
    for (const layout_file_error& e : layout.file.errors) {
      if (!e.warning) errors.push_back(&e);
    }
    // front() needs an entry, so this relies on ok() being false only when at least one error is
    // not a warning.
    const layout_file_error& first = *errors.front();
    const size_t more = errors.size() - 1;
    check_diag d;
    // Reported as a non-error, since the script itself is still checked, only without its layout.
    d.error = false;
    d.finding = "layout-file";
    d.line = 1;
    d.column = 0;
    d.message = "the layout " + layout.name + " has errors, so the script is checked without it: " +
                layout_file_error_text(layout.name, first) +
                (more == 0 ? "" : " (and " + std::to_string(more) + " more)");
    diags.push_back(std::move(d));
    return diags;
  }
  // A script with errors of its own gets nothing added here, not even an empty-handed notice.
  if (check.errors != 0) return diags;
  return check_layout(image, layout.file.desc);
}

// The index is not checked here: the caller must pass one below desc.pieces.size().
std::string lsp_layout_piece_words(const layout_desc& desc, size_t piece) {
  const layout_piece& p = desc.pieces[piece];
  std::string text = "**piece** `" + p.name + "`, " + cm(p.length_um);
  // A piece without a valid section index just leaves the section out of the text.
  if (p.section >= 0 && static_cast<size_t>(p.section) < desc.sections.size()) {
    const layout_section& s = desc.sections[static_cast<size_t>(p.section)];
    text += ", in section `" + s.name + "` (track " + std::to_string(s.number) + ")";
  }
  // ends[0] is the piece's start and ends[1] its end.
  text += "\n\nstart joined to " + link_words(desc, p.ends[0]) + ", end joined to " +
          link_words(desc, p.ends[1]);
  std::string sensors;
  for (const layout_sensor& s : desc.sensors) {
    // The off-track test comes first, so such a sensor is never listed, whatever its piece index
    // holds.
    if (!s.on_track || s.piece != static_cast<int32_t>(piece)) continue;
    sensors += (sensors.empty() ? "" : ", ") + s.name + " (" + std::to_string(s.number) + ") at " +
               cm(s.at_um);
  }
  if (!sensors.empty()) text += "\n\nsensors: " + sensors;
  return text + "\n\n" + declared(p.place);
}

// Takes an index the caller has checked, not the turnout's number. The legs are stored in the
// order common, normal, reverse.
std::string lsp_layout_turnout_words(const layout_desc& desc, size_t turnout) {
  const layout_turnout& t = desc.turnouts[turnout];
  return "**turnout " + std::to_string(t.number) + "** `" + t.name + "`\n\ncommon leg joined to " +
         link_words(desc, t.legs[0]) + ", normal to " + link_words(desc, t.legs[1]) + ", reverse to " +
         link_words(desc, t.legs[2]) + "\n\n" + declared(t.place);
}

// Each case returns when it finds the number and otherwise breaks out to the shared answer at the
// end.
std::string lsp_layout_part_words(const layout_desc& desc, layout_part_kind kind, int number) {
  switch (kind) {
    case layout_part_kind::sensor:
      if (const layout_sensor* s = numbered(desc.sensors, number)) {
        const std::string where =
            s->on_track ? "on piece `" + piece_name(desc, s->piece) + "` at " + cm(s->at_um) +
                              " from its start"
                        : "off the track: the seed decides what it reads";
        return "**sensor " + std::to_string(number) + "** `" + s->name + "`: " + where + "\n\n" +
               declared(s->place);
      }
      break;
    case layout_part_kind::turnout:
      // A plain loop rather than numbered(), because lsp_layout_turnout_words needs the index.
      for (size_t i = 0; i < desc.turnouts.size(); ++i) {
        if (desc.turnouts[i].number == number) return lsp_layout_turnout_words(desc, i);
      }
      break;
    case layout_part_kind::track:
      if (const layout_section* s = numbered(desc.sections, number)) {
        std::string pieces;
        // The separator carries the opening backtick, so two pieces read as `a`, `b`.
        for (int32_t p : s->pieces) pieces += (pieces.empty() ? "`" : ", `") + piece_name(desc, p) + "`";
        return "**track " + std::to_string(number) + "** section `" + s->name + "`: powers " +
               (pieces.empty() ? std::string("no piece") : pieces) + "\n\n" + declared(s->place);
      }
      break;
    case layout_part_kind::accessory:
      if (const layout_accessory* a = numbered(desc.accessories, number))
        return "**accessory " + std::to_string(number) + "** `" + a->name + "`\n\n" + declared(a->place);
      break;
    case layout_part_kind::profile:
      // cm() serves for the rates too, as only their length unit changes: 500'000 um/s² reads "50
      // cm/s²".
      if (const layout_braking* b = numbered(desc.brakings, number))
        return "**deceleration profile " + std::to_string(number) + "** `" + b->name +
               "`: slows by " + cm(b->deceleration_um_s2) + "/s² to " + cm(b->creep_um_s) + "/s\n\n" +
               declared(b->place);
      break;
  }
  // Reached for a number that no part of this kind has, so the caller gets a sentence to show and
  // not an empty text.
  return std::string(layout_part_word(kind)) + " " + std::to_string(number) + " is not in the layout";
}
