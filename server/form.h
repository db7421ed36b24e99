// Reading the forms and numbers of requests. Pure functions: no state, no
// input trusted.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>

#include "protocol/ranking_protocol.h"

namespace rankd {

constexpr std::size_t FORM_FIELDS_MAX = 16;
constexpr std::size_t FORM_FIELD_MAX = 256;  // bytes of a name or value, decoded

using Form = std::map<std::string, std::string>;

// An urlencoded body, whatever its declared type (the game sends the type,
// a hand-made request may not). A later field of the same name wins. False
// when it holds more fields, or longer ones, than any of our forms.
bool parseForm(const std::string& body, Form& form);
// The same with another cap on a field (a run file's form).
bool parseForm(const std::string& body, Form& form, std::size_t fieldMax);
// The value of a field, "" when absent.
std::string field(const Form& form, const char* name);

// A decimal int: optional sign and digits only, within the int range.
bool parseInt(const std::string& s, int& out);
// Exactly RANKING_STAGES comma-separated ints.
bool parseList(const std::string& s, std::array<int, RANKING_STAGES>& out);

std::string urlDecode(const std::string& s);
std::string htmlEscape(const std::string& s);

}  // namespace rankd
