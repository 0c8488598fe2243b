// The bench's raymarched picture: three balls bouncing on the beat around a spinning ring over a
// tiled floor, with soft sun shadows and ambient occlusion. Kept cheap per pixel: the picture feeds
// every other pass of the bench.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform float u_t;
uniform float u_bpm;

float beat_time() { return u_t * u_bpm / 60.0; }

float sd_torus(vec3 p, vec2 t)
{
    vec2 q = vec2(length(p.xz) - t.x, p.y);
    return length(q) - t.y;
}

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

// Distance and material: 0 floor, 1 ring, 2 to 4 the balls.
vec2 map(vec3 p)
{
    vec2 hit = vec2(p.y, 0.0);
    vec3 q = p - vec3(0.0, 0.9, 0.0);
    q.xy = rotation(u_t * 0.7) * q.xy;
    q.yz = rotation(u_t * 0.4) * q.yz;
    float ring = sd_torus(q, vec2(0.55, 0.14));
    if (ring < hit.x)
        hit = vec2(ring, 1.0);
    for (int i = 0; i < 3; ++i) {
        float ball = length(p - ball_centre(i)) - 0.3;
        if (ball < hit.x)
            hit = vec2(ball, 2.0 + float(i));
    }
    return hit;
}

vec3 normal_at(vec3 p)
{
    const vec2 e = vec2(0.002, -0.002);
    return normalize(e.xyy * map(p + e.xyy).x + e.yyx * map(p + e.yyx).x + e.yxy * map(p + e.yxy).x +
                     e.xxx * map(p + e.xxx).x);
}

float soft_shadow(vec3 origin, vec3 dir)
{
    float light = 1.0;
    float t = 0.02;
    for (int i = 0; i < 16 && t < 5.0; ++i) {
        float d = map(origin + dir * t).x;
        light = min(light, 8.0 * d / t);
        if (light < 0.01)
            break;
        t += clamp(d, 0.03, 0.4);
    }
    return clamp(light, 0.0, 1.0);
}

float ambient_occlusion(vec3 p, vec3 n)
{
    float occlusion = 0.0;
    for (int i = 1; i <= 3; ++i) {
        float h = 0.08 * float(i);
        occlusion += (h - map(p + n * h).x) / float(i);
    }
    return clamp(1.0 - 2.5 * occlusion, 0.0, 1.0);
}

vec3 material_colour(float material, vec3 p)
{
    if (material < 0.5) {
        vec2 tile = floor(p.xz * 1.5);
        return mod(tile.x + tile.y, 2.0) < 1.0 ? vec3(0.8, 0.78, 0.72) : vec3(0.2, 0.24, 0.3);
    }
    if (material < 1.5)
        return vec3(0.9, 0.75, 0.2);
    const vec3 balls[3] = vec3[](vec3(0.9, 0.2, 0.25), vec3(0.2, 0.7, 0.35), vec3(0.2, 0.4, 0.95));
    return balls[int(material) - 2];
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

    vec3 sky = mix(vec3(0.9, 0.8, 0.75), vec3(0.25, 0.35, 0.7), clamp(dir.y * 2.0 + 0.3, 0.0, 1.0));
    vec3 c = sky;
    float t = 0.0;
    for (int i = 0; i < 56 && t < 14.0; ++i) {
        vec2 h = map(eye + dir * t);
        if (h.x < 0.001 * t) {
            vec3 p = eye + dir * t;
            vec3 n = normal_at(p);
            vec3 sun = normalize(vec3(-0.5, 0.9, 0.4));
            float diffuse = max(dot(n, sun), 0.0) * soft_shadow(p + n * 0.01, sun);
            float ao = ambient_occlusion(p, n);
            c = material_colour(h.y, p) * (vec3(1.1, 1.0, 0.9) * diffuse + vec3(0.3, 0.35, 0.45) * ao);
            c = mix(c, sky, clamp((t - 6.0) / 8.0, 0.0, 1.0));
            break;
        }
        t += h.x;
    }
    colour = vec4(c, 1.0);
}
