/*
 * Reads an object's GL label into a 256-byte buffer, cut to the length GL reports.
 */
#include "support/GlQueries.h"

std::string object_label(GLenum kind, uint32_t id)
{
    char text[256] = {};
    GLsizei length = 0;
    glGetObjectLabel(kind, id, sizeof(text), &length, text);
    return std::string(text, static_cast<size_t>(length));
}
