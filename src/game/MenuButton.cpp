/*
 * Gives every button the same label text settings unless it replaces them.
 */
#include "game/MenuButton.h"

TextDrawParams MenuButton::default_label()
{
    TextDrawParams label;
    label.size = 0.194f;
    label.advance_scale = 0.722f;
    label.space_factor = 2.667f;
    label.use_kerning = true;
    label.vertex_value = 1;
    return label;
}
