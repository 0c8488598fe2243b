// The GL debug-output callback of the developer tools: prints driver messages on standard error,
// leaving out notifications and two messages that drivers repeat without cause. Nothing installs
// it by default; whoever wants the messages passes it to glDebugMessageCallback.
#pragma once

#include <GL/glew.h>

void GLAPIENTRY gl_debug_message_callback(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                          const GLchar* message, const void* user);
