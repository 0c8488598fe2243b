#include "engine/sequencer/GlDebugOutput.h"

#include <cstdio>

namespace {

// Buffer-placement hints about video memory, repeated every frame.
constexpr GLuint performance_hint_id = 131218;
// GL_INVALID_OPERATION reported by id alone, which the caller already sees as a GL error.
constexpr GLuint invalid_operation_id = 1282;

const char* severity_text(GLenum severity)
{
    switch (severity) {
    case GL_DEBUG_SEVERITY_LOW:
        return "Low";
    case GL_DEBUG_SEVERITY_MEDIUM:
        return "Med";
    case GL_DEBUG_SEVERITY_HIGH:
        return "High";
    default:
        return "";
    }
}

} // namespace

void GLAPIENTRY gl_debug_message_callback(GLenum, GLenum type, GLuint id, GLenum severity, GLsizei,
                                          const GLchar* message, const void*)
{
    if (severity == GL_DEBUG_SEVERITY_NOTIFICATION)
        return;
    if (type == GL_DEBUG_TYPE_PERFORMANCE && id == performance_hint_id)
        return;
    if (type == GL_DEBUG_TYPE_ERROR && id == invalid_operation_id)
        return;
    const char* prefix = type == GL_DEBUG_TYPE_ERROR ? "** GL ERROR **" : "";
    std::fprintf(stderr, " -- GL: %s type = 0x%x, severity = %s, \n message = %s\n", prefix, type,
                 severity_text(severity), message);
}
