// How the physics step turns an entity's impact into its notification and impact sound: the force
// shown and the volume played. Pure functions of the impact sum and the listener's distance.
#pragma once

// An impact sound and its "Force - " notification start above this force.
inline constexpr float impact_notice_force = 0.2f;

// The force shown for an impact sum: |1000 x sum|.
float impact_force(float impact_sum);
// Quieter near the camera, louder with force up to a force of 1; `distance` from the camera.
float impact_volume(float force, float distance);
