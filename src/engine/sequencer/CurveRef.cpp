/*
 * Reads one curve's height at a time through a handle's pointers.
 */
#include "engine/sequencer/CurveRef.h"

#include "engine/sequencer/Curve.h"

float CurveRef::value_at(float t) const
{
    if (empty())
        return 0.0f;
    return curve_value_at(keys, *key_count, t).y;
}
