// The controller's words for each fault the engine reports, and what its
// line shows after them. One row per fault, found by the fault alone.
#pragma once
#include <cstdint>

#include "script/fatal.h"
#include "script/script-table.h"

// What a fault's line ends in, after ": ".
enum class script_error_detail : uint8_t {
  none,       // nothing
  character,  // the byte itself, even a control character
  value,      // the value in decimal
  rule,       // as the parameter's range rule says (shows_value)
};

struct script_error_words {
  script_error error;
  bool has_line;        // the line is "FATAL ERROR (code)" alone without it
  const char* message;  // nullptr: the parameter's range rule's message
  script_error_detail detail;
};

inline constexpr script_error_words script_error_table[] = {
    {script_error::none, false, nullptr, script_error_detail::none},
    {script_error::directive_unknown, true, "UNKNOWN DIRECTIVE", script_error_detail::character},
    {script_error::directive_non_ascii, true, "NON-ASCII CHARACTER FOR DIRECTIVE",
     script_error_detail::none},
    {script_error::statement_unknown, true, "UNKNOWN STATEMENT", script_error_detail::character},
    {script_error::statement_non_ascii, true, "NON-ASCII CHARACTER FOR STATEMENT",
     script_error_detail::none},
    {script_error::missing_parameters, true, "MISSING PARAMETERS", script_error_detail::none},
    {script_error::not_closed, false, nullptr, script_error_detail::none},
    {script_error::parameter_range, true, nullptr, script_error_detail::rule},
    {script_error::label_undefined, true, "LABEL UNDEFINED", script_error_detail::value},
    {script_error::label_range, true, "ILLEGAL LABEL", script_error_detail::value},
    {script_error::label_syntax, true, "SYNTAX ERROR", script_error_detail::none},
    {script_error::reachable_end, true, "REACHABLITY TO END-OF-SCRIPT", script_error_detail::none},
    {script_error::internal, true, "INTERNAL ERROR", script_error_detail::none},
};

constexpr const script_error_words& script_error_words_of(script_error e) {
  for (const script_error_words& w : script_error_table) {
    if (w.error == e) return w;
  }
  return script_error_table[0];
}

// The range rule a parameter fault broke, or nullptr.
constexpr const script_param_rule* script_fault_rule(const script_fault& f) {
  const script_statement* s = script_statement_of(f.statement);
  if (s == nullptr) return nullptr;
  for (uint8_t i = 0; s->params[i] != '\0'; ++i) {
    if (i == f.param) return script_param_rule_of(s->params[i]);
  }
  return nullptr;
}

// The controller's message for a fault ("" for one that carries no line).
constexpr const char* script_fault_message(const script_fault& f) {
  const script_error_words& w = script_error_words_of(f.error);
  if (w.message != nullptr) return w.message;
  const script_param_rule* rule = w.detail == script_error_detail::rule ? script_fault_rule(f) : nullptr;
  return rule != nullptr && rule->message != nullptr ? rule->message : "";
}

// What the fault's line ends in.
constexpr script_error_detail script_fault_detail(const script_fault& f) {
  const script_error_words& w = script_error_words_of(f.error);
  if (w.detail != script_error_detail::rule) return w.detail;
  const script_param_rule* rule = script_fault_rule(f);
  return rule != nullptr && rule->shows_value ? script_error_detail::value : script_error_detail::none;
}
