// A sitting cat on a checked floor, raymarched: smooth-blended ellipsoids and capsules, a soft
// shadow from the sun and a few samples of ambient occlusion. The head nods and the tail swings on
// the beat. The pass covers the whole window every frame, so only what lies inside the cat's
// bounding sphere is marched: the floor is met analytically, and its shadow and occlusion are
// marched only where the sun ray or the neighbourhood reaches the cat.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform float u_t;
uniform float u_bpm;
uniform vec3 some_col; // fur tint

const int MAT_FLOOR = 0;
const int MAT_FUR = 1;
const int MAT_EYE = 2;
const int MAT_NOSE = 3;

float beat_time() { return u_t * u_bpm / 60.0; }
float beat_pulse() { return exp(-5.0 * fract(beat_time())); }

float smin(float a, float b, float k)
{
    float h = clamp(0.5 + 0.5 * (b - a) / k, 0.0, 1.0);
    return mix(b, a, h) - k * h * (1.0 - h);
}

float sd_ellipsoid(vec3 p, vec3 r)
{
    float k0 = length(p / r);
    float k1 = length(p / (r * r));
    return k0 * (k0 - 1.0) / k1;
}

float sd_capsule(vec3 p, vec3 a, vec3 b, float r)
{
    vec3 pa = p - a, ba = b - a;
    float h = clamp(dot(pa, ba) / dot(ba, ba), 0.0, 1.0);
    return length(pa - ba * h) - r;
}

const vec3 bound_centre = vec3(0.0, 0.72, 0.0);
const float bound_radius = 0.9;

// Distance and material of the nearest surface of the cat.
vec2 map_cat(vec3 p)
{
    float nod = 0.04 * beat_pulse();
    float swing = sin(beat_time() * 3.14159265);

    vec3 q = vec3(abs(p.x), p.y, p.z); // the cat is mirror-symmetric
    float body = sd_ellipsoid(p - vec3(0.0, 0.45, 0.0), vec3(0.36, 0.45, 0.32));
    float head = sd_ellipsoid(p - vec3(0.0, 1.02 - nod, 0.08), vec3(0.3, 0.26, 0.27));
    float ear = sd_ellipsoid(q - vec3(0.17, 1.27 - nod, 0.06), vec3(0.08, 0.15, 0.05));
    float paw = sd_ellipsoid(q - vec3(0.14, 0.06, 0.27), vec3(0.09, 0.06, 0.12));
    float tail = sd_capsule(p, vec3(0.2, 0.1, -0.25), vec3(0.45 + 0.12 * swing, 0.65, -0.35), 0.055);

    float fur = smin(body, head, 0.12);
    fur = smin(fur, ear, 0.04);
    fur = smin(fur, paw, 0.06);
    fur = smin(fur, tail, 0.08);

    vec2 hit = vec2(fur, float(MAT_FUR));
    float eye = length(q - vec3(0.11, 1.07 - nod, 0.3)) - 0.05;
    if (eye < hit.x)
        hit = vec2(eye, float(MAT_EYE));
    float nose = length(p - vec3(0.0, 0.98 - nod, 0.35)) - 0.03;
    if (nose < hit.x)
        hit = vec2(nose, float(MAT_NOSE));
    return hit;
}

// The cat and the floor.
vec2 map(vec3 p)
{
    vec2 cat = map_cat(p);
    return p.y < cat.x ? vec2(p.y, float(MAT_FLOOR)) : cat;
}

// Entry and exit distances of a ray through the bounding sphere; entry > exit when it misses.
vec2 bound_hit(vec3 origin, vec3 dir)
{
    vec3 oc = origin - bound_centre;
    float b = dot(oc, dir);
    float c = dot(oc, oc) - bound_radius * bound_radius;
    float h = b * b - c;
    if (h < 0.0)
        return vec2(1.0, -1.0);
    h = sqrt(h);
    return vec2(max(-b - h, 0.0), -b + h);
}

vec3 normal_at(vec3 p)
{
    const vec2 e = vec2(0.002, -0.002);
    return normalize(e.xyy * map(p + e.xyy).x + e.yyx * map(p + e.yyx).x + e.yxy * map(p + e.yxy).x +
                     e.xxx * map(p + e.xxx).x);
}

// Only the cat casts shadows (the floor faces the sun).
float soft_shadow(vec3 origin, vec3 dir)
{
    vec2 range = bound_hit(origin, dir);
    if (range.x > range.y)
        return 1.0;
    float light = 1.0;
    float t = max(range.x, 0.02);
    for (int i = 0; i < 20 && t < range.y; ++i) {
        float d = map_cat(origin + dir * t).x;
        light = min(light, 10.0 * d / t);
        if (light < 0.01)
            break;
        t += clamp(d, 0.02, 0.3);
    }
    return clamp(light, 0.0, 1.0);
}

float ambient_occlusion(vec3 p, vec3 n)
{
    if (length(p - bound_centre) > bound_radius + 0.2)
        return 1.0;
    float occlusion = 0.0;
    float weight = 1.0;
    for (int i = 1; i <= 4; ++i) {
        float h = 0.04 * float(i);
        occlusion += (h - map(p + n * h).x) * weight;
        weight *= 0.7;
    }
    return clamp(1.0 - 3.0 * occlusion, 0.0, 1.0);
}

vec3 sky(vec3 dir)
{
    return mix(vec3(0.85, 0.75, 0.7), vec3(0.3, 0.45, 0.8), clamp(dir.y * 1.5 + 0.2, 0.0, 1.0));
}

vec3 albedo(int material, vec3 p)
{
    if (material == MAT_FLOOR) {
        vec2 cell = floor(p.xz * 2.0);
        float checker = mod(cell.x + cell.y, 2.0);
        return mix(vec3(0.25, 0.22, 0.3), vec3(0.75, 0.7, 0.62), checker);
    }
    if (material == MAT_EYE)
        return vec3(0.05, 0.3, 0.08);
    if (material == MAT_NOSE)
        return vec3(0.9, 0.45, 0.5);
    float stripes = smoothstep(0.3, 0.7, sin(p.y * 28.0 + sin(p.x * 9.0) * 2.0) * 0.5 + 0.5);
    return some_col * mix(vec3(0.95, 0.58, 0.25), vec3(0.55, 0.28, 0.1), stripes);
}

void main()
{
    float aspect = globals.width / globals.height;
    vec2 screen = (uv * 2.0 - 1.0) * vec2(aspect, 1.0);

    float angle = 0.45 * sin(u_t * 0.25);
    vec3 eye = vec3(2.6 * sin(angle), 1.15, 2.6 * cos(angle));
    vec3 target = vec3(0.0, 0.65, 0.0);
    vec3 forward = normalize(target - eye);
    vec3 right = normalize(cross(forward, vec3(0.0, 1.0, 0.0)));
    vec3 up = cross(right, forward);
    vec3 dir = normalize(forward * 1.8 + right * screen.x + up * screen.y);

    vec2 hit = vec2(-1.0);
    vec2 range = bound_hit(eye, dir);
    float t = range.x;
    for (int i = 0; i < 64 && t < range.y; ++i) {
        vec2 h = map_cat(eye + dir * t);
        if (h.x < 0.001 * t) {
            hit = vec2(t, h.y);
            break;
        }
        t += h.x;
    }
    float floor_t = dir.y < 0.0 ? -eye.y / dir.y : -1.0;
    if (floor_t > 0.0 && (hit.x < 0.0 || floor_t < hit.x))
        hit = vec2(floor_t, float(MAT_FLOOR));

    vec3 c = sky(dir);
    if (hit.x > 0.0) {
        vec3 p = eye + dir * hit.x;
        vec3 n = int(hit.y) == MAT_FLOOR ? vec3(0.0, 1.0, 0.0) : normal_at(p);
        vec3 sun = normalize(vec3(0.6, 0.8, 0.45));
        float diffuse = max(dot(n, sun), 0.0) * soft_shadow(p + n * 0.01, sun);
        float ao = ambient_occlusion(p, n);
        int material = int(hit.y);
        vec3 base = albedo(material, p);
        vec3 light = vec3(1.2, 1.05, 0.9) * diffuse + sky(n) * 0.45 * ao;
        c = base * light;
        if (material != MAT_FLOOR) {
            vec3 h = normalize(sun - dir);
            c += pow(max(dot(n, h), 0.0), material == MAT_EYE ? 60.0 : 12.0) * 0.25 * diffuse;
        }
        c = mix(c, sky(dir), clamp((hit.x - 5.0) / 7.0, 0.0, 1.0));
    }
    colour = vec4(c, 1.0);
}
