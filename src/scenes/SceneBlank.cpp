/*
 * Clears the window to opaque black each frame; init does nothing.
 */
#include "scenes/SceneBlank.h"

#include <GL/glew.h>

void VarsBlank::init() {}

void VarsBlank::loop()
{
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}
