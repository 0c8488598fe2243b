// The bench's raymarched picture: three balls bouncing on the beat around a spinning ring over a
// tiled floor, with soft sun shadows and ambient occlusion. This pass covers the window and feeds
// every other pass of the bench, so only the ring is marched, inside its bounding sphere; the
// balls and the floor are met analytically, and the balls' shadows and occlusion have closed forms.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform float u_t;
uniform float u_bpm;

const vec3 ring_centre = vec3(0.0, 0.9, 0.0);
const float ring_bound = 0.72;
const float ball_radius = 0.3;

float beat_time() { return u_t * u_bpm / 60.0; }

mat2 rotation(float a)
{
    float c = cos(a), s = sin(a);
    return mat2(c, -s, s, c);
}

vec3 ball_centre(int i)
{
    float phase = fract(beat_time() + float(i) / 3.0);
    float height = 0.3 + 1.2 * 4.0 * phase * (1.0 - phase);
    float angle = 6.2831853 * float(i) / 3.0 + u_t * 0.3;
    return vec3(1.3 * cos(angle), height, 1.3 * sin(angle));
}

float ring(vec3 p)
{
    vec3 q = p - ring_centre;
    q.xy = rotation(u_t * 0.7) * q.xy;
    q.yz = rotation(u_t * 0.4) * q.yz;
    vec2 r = vec2(length(q.xz) - 0.55, q.y);
    return length(r) - 0.14;
}

// Entry and exit distances of a ray through a sphere; entry > exit when it misses.
vec2 sphere_range(vec3 origin, vec3 dir, vec3 centre, float radius)
{
    vec3 oc = origin - centre;
    float b = dot(oc, dir);
    float h = b * b - dot(oc, oc) + radius * radius;
    if (h < 0.0)
        return vec2(1.0, -1.0);
    h = sqrt(h);
    return vec2(-b - h, -b + h);
}

// Nearest ring hit inside its bound, or -1.
float march_ring(vec3 origin, vec3 dir, int steps)
{
    vec2 range = sphere_range(origin, dir, ring_centre, ring_bound);
    if (range.x > range.y || range.y < 0.0)
        return -1.0;
    float t = max(range.x, 0.0);
    for (int i = 0; i < steps && t < range.y; ++i) {
        float d = ring(origin + dir * t);
        if (d < 0.001)
            return t;
        t += d;
    }
    return -1.0;
}

vec3 ring_normal(vec3 p)
{
    const vec2 e = vec2(0.002, -0.002);
    return normalize(e.xyy * ring(p + e.xyy) + e.yyx * ring(p + e.yyx) + e.yxy * ring(p + e.yxy) +
                     e.xxx * ring(p + e.xxx));
}

float soft_shadow(vec3 origin, vec3 dir)
{
    float light = 1.0;
    for (int i = 0; i < 3; ++i) {
        // The penumbra of a ball from its nearest approach to the ray.
        vec3 oc = origin - ball_centre(i);
        float along = -dot(oc, dir);
        if (along > 0.0)
            light = min(light, clamp(8.0 * (length(oc + dir * along) - ball_radius) / along, 0.0, 1.0));
    }
    vec2 range = sphere_range(origin, dir, ring_centre, ring_bound);
    if (range.x <= range.y && range.y > 0.0) {
        float t = max(range.x, 0.02);
        for (int i = 0; i < 16 && t < range.y; ++i) {
            float d = ring(origin + dir * t);
            light = min(light, 8.0 * d / t);
            if (light < 0.01)
                break;
            t += clamp(d, 0.02, 0.2);
        }
    }
    return clamp(light, 0.0, 1.0);
}

float ambient_occlusion(vec3 p, vec3 n)
{
    float occlusion = 0.0;
    for (int i = 0; i < 3; ++i) {
        vec3 to_ball = ball_centre(i) - p;
        float l = length(to_ball);
        occlusion += max(dot(n, to_ball / l), 0.0) * ball_radius * ball_radius / (l * l);
    }
    if (length(p - ring_centre) < ring_bound + 0.3)
        for (int i = 1; i <= 3; ++i) {
            float h = 0.08 * float(i);
            occlusion += max(h - ring(p + n * h), 0.0) / float(i) * 2.5;
        }
    return clamp(1.0 - occlusion, 0.0, 1.0);
}

vec3 material_colour(int material, vec3 p)
{
    if (material == 0) {
        vec2 tile = floor(p.xz * 1.5);
        return mod(tile.x + tile.y, 2.0) < 1.0 ? vec3(0.8, 0.78, 0.72) : vec3(0.2, 0.24, 0.3);
    }
    if (material == 1)
        return vec3(0.9, 0.75, 0.2);
    const vec3 balls[3] = vec3[](vec3(0.9, 0.2, 0.25), vec3(0.2, 0.7, 0.35), vec3(0.2, 0.4, 0.95));
    return balls[material - 2];
}

void main()
{
    float aspect = globals.width / globals.height;
    vec2 screen = (uv * 2.0 - 1.0) * vec2(aspect, 1.0);
    vec3 eye = vec3(0.0, 1.7, 3.2);
    vec3 forward = normalize(vec3(0.0, 0.7, 0.0) - eye);
    vec3 right = normalize(cross(forward, vec3(0.0, 1.0, 0.0)));
    vec3 up = cross(right, forward);
    vec3 dir = normalize(forward * 1.6 + right * screen.x + up * screen.y);

    // Nearest of floor, balls and ring: distance and material (0 floor, 1 ring, 2 to 4 balls).
    vec2 hit = vec2(1e9, -1.0);
    if (dir.y < 0.0)
        hit = vec2(-eye.y / dir.y, 0.0);
    for (int i = 0; i < 3; ++i) {
        vec2 range = sphere_range(eye, dir, ball_centre(i), ball_radius);
        if (range.x <= range.y && range.x > 0.0 && range.x < hit.x)
            hit = vec2(range.x, 2.0 + float(i));
    }
    float ring_t = march_ring(eye, dir, 40);
    if (ring_t > 0.0 && ring_t < hit.x)
        hit = vec2(ring_t, 1.0);

    vec3 sky = mix(vec3(0.9, 0.8, 0.75), vec3(0.25, 0.35, 0.7), clamp(dir.y * 2.0 + 0.3, 0.0, 1.0));
    vec3 c = sky;
    if (hit.y >= 0.0) {
        int material = int(hit.y);
        vec3 p = eye + dir * hit.x;
        vec3 n = material == 0 ? vec3(0.0, 1.0, 0.0)
               : material == 1 ? ring_normal(p)
                               : (p - ball_centre(material - 2)) / ball_radius;
        vec3 sun = normalize(vec3(-0.5, 0.9, 0.4));
        float diffuse = max(dot(n, sun), 0.0);
        if (diffuse > 0.0)
            diffuse *= soft_shadow(p + n * 0.01, sun);
        float ao = ambient_occlusion(p, n);
        c = material_colour(material, p) * (vec3(1.1, 1.0, 0.9) * diffuse + vec3(0.3, 0.35, 0.45) * ao);
        c = mix(c, sky, clamp((hit.x - 6.0) / 8.0, 0.0, 1.0));
    }
    colour = vec4(c, 1.0);
}
