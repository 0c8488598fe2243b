// The block of preprocessor defines a shader is compiled with: up to 32 names with their values,
// each emitted as one "#define name value" line. Copied by value into every shader that uses it.
#pragma once

#include "engine/FixedMap.h"
#include "engine/InlineString.h"

struct ShaderDefines : FixedMap<InlineString<64>> {
    // Replaces the value of an existing define, or appends a new one. A literal name is kept by
    // address. False when the block already holds 32 other defines.
    bool add(const char* name, InlineString<64> value);
};
