// What the model loader promises of its normal form: for a file it accepts, the normal form is
// accepted too and decodes to the same model, but for the writer's deliberate changes. Checked by
// the model tests and the model fuzz target alike, so it reports in text rather than through a
// test framework.
#pragma once

#include <string>

struct DecodedModel;

// Writes `original` in the normal form, decodes that again and compares the two field by field.
// Empty when they agree; else the first difference, or why the normal form was not written or
// read. The writer's changes, each checked for what it is:
// - a material whose base-colour image is neither PNG nor JPEG comes back without it;
// - a primitive without texture coordinates whose material has a base-colour texture comes back
//   without a material;
// - a light comes back once for every node that places it (each node placing its own copy), and
//   once when no node places it.
std::string normal_form_difference(const DecodedModel& original);
