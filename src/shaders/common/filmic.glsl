// Narkowicz's fit of the ACES filmic curve: a toe, a long shoulder, white at about 16.
vec3 filmic(vec3 x)
{
    return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}
