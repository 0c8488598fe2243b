/*
 * Overwrites an existing define's value in place, or inserts a new name.
 */
#include "engine/ShaderDefines.h"

bool ShaderDefines::add(const char* name, InlineString<64> value)
{
    const int32_t index = index_of(name);
    if (index >= 0) {
        values[index] = value;
        return true;
    }
    return insert(name, value);
}
