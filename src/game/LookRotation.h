// The rotation that turns an object's forward axis (−z) onto a direction with its up kept upward,
// for the player and the enemies, which always face along the ground.
#pragma once

#include "engine/Math.h"

// Columns right, up', back (back = −direction) turned into a quaternion by its largest component.
quat quat_look_rotation(vec3 direction, vec3 up);

// `quat_look_rotation` of the direction flattened onto the ground and normalised, or `previous` when
// the flattened direction has no length (an enemy on the player, a camera looking straight down).
quat ground_look_rotation(quat previous, vec3 direction);
