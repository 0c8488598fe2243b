/*
 * Counts a JSON text's values through the library's SAX interface, so nothing is stored: each
 * event that starts a value or names a member adds one, and the first one past the limit stops the
 * parse.
 */
#include "engine/JsonValueCount.h"

#include <nlohmann/json.hpp>

namespace {

struct ValueCounter final : nlohmann::json_sax<nlohmann::json> {
    const size_t max_values;
    size_t values = 0;

    explicit ValueCounter(size_t max_values)
        : max_values(max_values)
    {
    }

    // Returning false ends sax_parse, so the count never goes beyond max_values + 1. With max 2,
    // "[1,2]" counts the array as 1 and the first number as 2, and the second number becomes the
    // third count and stops the parse.
    bool more() { return ++values <= max_values; }
    bool null() override { return more(); }
    bool boolean(bool) override { return more(); }
    bool number_integer(number_integer_t) override { return more(); }
    bool number_unsigned(number_unsigned_t) override { return more(); }
    bool number_float(number_float_t, const string_t&) override { return more(); }
    bool string(string_t&) override { return more(); }
    bool binary(binary_t&) override { return more(); }
    bool start_object(std::size_t) override { return more(); }
    bool key(string_t&) override { return more(); }
    // A closing bracket ends a value that was already counted at its start.
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return more(); }
    bool end_array() override { return true; }
    // A syntax error stops counting where it stands, so malformed text under the limit gives true.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

} // namespace

bool json_values_within(std::string_view text, size_t max_values)
{
    ValueCounter counter(max_values);
    nlohmann::json::sax_parse(text, &counter);
    return counter.values <= max_values;
}
