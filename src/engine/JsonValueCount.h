// Bounding a JSON text before it is parsed into a document, whose every value costs memory however
// few bytes of text it takes.
#pragma once

#include <cstddef>
#include <string_view>

// Whether `text` holds at most `max_values` values (numbers, strings, arrays, objects and member
// names), counted without keeping any; counting stops at the first value past the limit. Text that
// is not valid JSON counts only up to its error: the parse that follows reports it.
bool json_values_within(std::string_view text, size_t max_values);
