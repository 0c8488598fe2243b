// Makes a multi-channel signed distance field (MSDF) atlas of a font's printable ASCII glyphs: each
// outline's edges are coloured so that corners stay sharp, every texel holds per-channel signed
// pseudo-distances, texels whose channels would draw specks between them are mended with the true
// distance, the glyph boxes are packed at the largest em size that fits the given
// dimensions, and the picture (PNG, bottom-up coordinates) and its JSON description are written.
// Usage: msdf-atlas-gen -font F -imageout P.png -dimensions W H -json D.json -type msdf
#include "game/MsdfFont.h"
#include "msdf/MsdfClashCorrection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stb/stb_image_write.h>
#include <stb/stb_truetype.h>
#include <string>
#include <vector>

namespace {

// Distance range in texels, from -2 to +2 around the outline: wide enough that small text, where a
// texel covers several screen pixels' worth of outline, keeps its thin strokes.
constexpr double pixel_range = 4.0;
// Printable ASCII runs from code 32 to code 126, 95 codes in all; main prints its glyph count
// against last_code - first_code + 1, which is 95.
constexpr int first_code = 32;
constexpr int last_code = 126;
// Keeps neighbouring boxes one texel apart on a shelf and between shelves, so that sampling near
// one box's edge does not read its neighbour's texels.
constexpr int spacing = 1; // texels between packed boxes

struct Vec2 {
    double x = 0.0;
    double y = 0.0;
};
Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 operator*(double s, Vec2 a) { return {s * a.x, s * a.y}; }
double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
double cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
double length(Vec2 a) { return std::sqrt(dot(a, a)); }
// A zero-length vector comes back as (0, 1) instead of dividing by zero, so degenerate directions
// still give finite dot and cross products.
Vec2 normalize(Vec2 a)
{
    const double l = length(a);
    return l > 0.0 ? Vec2{a.x / l, a.y / l} : Vec2{0.0, 1.0};
}
Vec2 mix(Vec2 a, Vec2 b, double t) { return a + t * (b - a); }
// Zero counts as negative, so a point exactly on an edge's line still gets a definite side.
double non_zero_sign(double v) { return v > 0.0 ? 1.0 : -1.0; }

// Channel masks an edge contributes to.
enum Colour : uint8_t { black = 0, red = 1, green = 2, yellow = 3, blue = 4, magenta = 5, cyan = 6, white = 7 };

// The default distance is so large in magnitude that any real edge distance compares closer, which
// lets a fresh value start each search.
struct SignedDistance {
    double distance = -1e240;
    double dot = 1.0; // how far the nearest point is from perpendicular, for ties at shared ends
};
// Equal magnitudes happen at a point nearest to the end that two edges share; the smaller dot wins
// there, and dot is 0 for a perpendicular foot and |cos| of the angle from the edge's direction
// otherwise.
bool closer(const SignedDistance& a, const SignedDistance& b)
{
    return std::fabs(a.distance) < std::fabs(b.distance) ||
           (std::fabs(a.distance) == std::fabs(b.distance) && a.dot < b.dot);
}

// Fills x with the real roots of a x² + b x + c and returns how many there are (0, 1 or 2).
int solve_quadratic(double x[2], double a, double b, double c)
{
    // A vanishing or tiny leading coefficient, below 1e-12 of b, is solved as the linear b x + c =
    // 0; with b also 0 there is no root.
    if (a == 0.0 || std::fabs(b) > 1e12 * std::fabs(a)) {
        if (b == 0.0)
            return 0;
        x[0] = -c / b;
        return 1;
    }
    double discriminant = b * b - 4.0 * a * c;
    if (discriminant > 0.0) {
        discriminant = std::sqrt(discriminant);
        x[0] = (-b + discriminant) / (2.0 * a);
        x[1] = (-b - discriminant) / (2.0 * a);
        return 2;
    }
    if (discriminant == 0.0) {
        x[0] = -b / (2.0 * a);
        return 1;
    }
    return 0;
}

// Real roots of the monic cubic x³ + a x² + b x + c, by the usual reduction to a depressed cubic;
// returns their count.
int solve_cubic_normed(double x[3], double a, double b, double c)
{
    const double a2 = a * a;
    double q = (a2 - 3.0 * b) / 9.0;
    const double r = (a * (2.0 * a2 - 9.0 * b) + 27.0 * c) / 54.0;
    const double r2 = r * r;
    const double q3 = q * q * q;
    a /= 3.0;
    // Three real roots when r² < q³, found by the trigonometric form; the clamp keeps acos defined
    // when rounding pushes the ratio just past ±1.
    if (r2 < q3) {
        const double t = std::acos(std::clamp(r / std::sqrt(q3), -1.0, 1.0));
        q = -2.0 * std::sqrt(q);
        x[0] = q * std::cos(t / 3.0) - a;
        x[1] = q * std::cos((t + 2.0 * M_PI) / 3.0) - a;
        x[2] = q * std::cos((t - 2.0 * M_PI) / 3.0) - a;
        return 3;
    }
    // One real root otherwise, with a second (double) root returned when u and v agree to about
    // 1e-12 of their sum.
    const double u = (r < 0.0 ? 1.0 : -1.0) * std::pow(std::fabs(r) + std::sqrt(r2 - q3), 1.0 / 3.0);
    const double v = u == 0.0 ? 0.0 : q / u;
    x[0] = (u + v) - a;
    if (u == v || std::fabs(u - v) < 1e-12 * std::fabs(u + v)) {
        x[1] = -0.5 * (u + v) - a;
        return 2;
    }
    return 1;
}

// Divides through by a to reach the monic form; when a is 0 or |b/a| is at least 1e6 the cubic
// term is dropped and the rest solved as a quadratic.
int solve_cubic(double x[3], double a, double b, double c, double d)
{
    if (a != 0.0) {
        const double bn = b / a;
        if (std::fabs(bn) < 1e6)
            return solve_cubic_normed(x, bn, c / a, d / a);
    }
    return solve_quadratic(x, b, c, d);
}

// A line (degree 1) or quadratic Bézier (degree 2) piece of an outline, in font units.
struct Edge {
    int degree = 1;
    Vec2 p[3];
    // White counts in all three channels, so an edge that colour_edges never recolours behaves
    // like a plain signed distance.
    Colour colour = white;

    Vec2 point(double t) const
    {
        // A quadratic is evaluated by two levels of linear interpolation: at t = 0.5 this gives
        // (p0 + 2 p1 + p2) / 4.
        return degree == 1 ? mix(p[0], p[1], t) : mix(mix(p[0], p[1], t), mix(p[1], p[2], t), t);
    }
    // For a quadratic this is half the derivative, since B'(t) = 2 · mix(p1 - p0, p2 - p1, t);
    // callers only use its direction or the sign of its components.
    Vec2 direction(double t) const { return degree == 1 ? p[1] - p[0] : mix(p[1] - p[0], p[2] - p[1], t); }

    SignedDistance signed_distance(Vec2 origin, double& param) const
    {
        return degree == 1 ? line_distance(origin, param) : quadratic_distance(origin, param);
    }

    // param is the projection of origin onto the infinite line, 0 at p[0] and 1 at p[1]; it is
    // handed back so to_pseudo_distance can tell whether the nearest point lay past an end.
    SignedDistance line_distance(Vec2 origin, double& param) const
    {
        const Vec2 aq = origin - p[0];
        const Vec2 ab = p[1] - p[0];
        param = dot(aq, ab) / dot(ab, ab);
        // The end nearer by projection, so param 0.7 compares against p[1].
        const Vec2 eq = p[param > 0.5 ? 1 : 0] - origin;
        const double endpoint_distance = length(eq);
        // The perpendicular foot is only a candidate between the ends, and only when it is nearer
        // than that end.
        if (param > 0.0 && param < 1.0) {
            const double ortho_distance = cross(aq, ab) / length(ab);
            if (std::fabs(ortho_distance) < endpoint_distance)
                return {ortho_distance, 0.0};
        }
        // Past an end, the end distance takes its side from the cross product, and dot records how
        // far the offset is from perpendicular for ties.
        return {non_zero_sign(cross(aq, ab)) * endpoint_distance, std::fabs(dot(normalize(ab), normalize(eq)))};
    }

    // With the curve written as p0 + 2t·ab + t²·br, setting d/dt |B(t) - origin|² to zero gives
    // the cubic solved here, whose roots are the candidate nearest points.
    SignedDistance quadratic_distance(Vec2 origin, double& param) const
    {
        const Vec2 qa = p[0] - origin;
        const Vec2 ab = p[1] - p[0];
        const Vec2 br = p[2] - p[1] - ab;
        double t[3];
        const int solutions = solve_cubic(t, dot(br, br), 3.0 * dot(ab, br), 2.0 * dot(ab, ab) + dot(qa, br),
                                          dot(qa, ab));
        // Both ends are candidates first; param there is the projection onto the end tangent, so
        // it can lie outside [0, 1] and mark the nearest point as past that end.
        Vec2 end_direction = direction(0.0);
        double min_distance = non_zero_sign(cross(end_direction, qa)) * length(qa);
        param = -dot(qa, end_direction) / dot(end_direction, end_direction);
        end_direction = direction(1.0);
        const double end_distance = length(p[2] - origin);
        if (end_distance < std::fabs(min_distance)) {
            min_distance = non_zero_sign(cross(end_direction, p[2] - origin)) * end_distance;
            param = dot(origin - p[1], end_direction) / dot(end_direction, end_direction);
        }
        // Only roots strictly inside the curve count, and <= lets an interior foot replace an end
        // at equal distance.
        for (int i = 0; i < solutions; ++i) {
            if (t[i] > 0.0 && t[i] < 1.0) {
                const Vec2 qe = qa + 2.0 * t[i] * ab + t[i] * t[i] * br;
                const double distance = length(qe);
                if (distance <= std::fabs(min_distance)) {
                    min_distance = non_zero_sign(cross(ab + t[i] * br, qe)) * distance;
                    param = t[i];
                }
            }
        }
        // An interior nearest point gets dot 0; otherwise dot is measured at whichever end param
        // is nearer.
        if (param >= 0.0 && param <= 1.0)
            return {min_distance, 0.0};
        if (param < 0.5)
            return {min_distance, std::fabs(dot(normalize(direction(0.0)), normalize(qa)))};
        return {min_distance, std::fabs(dot(normalize(direction(1.0)), normalize(p[2] - origin)))};
    }

    // Past an end, the distance to the edge's tangent line there, so corners stay sharp.
    void to_pseudo_distance(SignedDistance& distance, Vec2 origin, double param) const
    {
        if (param < 0.0) {
            const Vec2 dir = normalize(direction(0.0));
            const Vec2 aq = origin - point(0.0);
            // The replacement happens only when origin lies behind the start along its tangent,
            // and only if the tangent line is not farther than the true distance.
            if (dot(aq, dir) < 0.0) {
                const double pseudo = cross(aq, dir);
                if (std::fabs(pseudo) <= std::fabs(distance.distance))
                    distance = {pseudo, 0.0};
            }
        } else if (param > 1.0) {
            const Vec2 dir = normalize(direction(1.0));
            const Vec2 bq = origin - point(1.0);
            if (dot(bq, dir) > 0.0) {
                const double pseudo = cross(bq, dir);
                if (std::fabs(pseudo) <= std::fabs(distance.distance))
                    distance = {pseudo, 0.0};
            }
        }
    }

    // Each third copies the whole edge first, so degree and colour carry over; a line's thirds end
    // at t = 1/3 and 2/3.
    void split_in_thirds(Edge out[3]) const
    {
        for (int i = 0; i < 3; ++i)
            out[i] = *this;
        if (degree == 1) {
            for (int i = 0; i < 3; ++i) {
                out[i].p[0] = point(i / 3.0);
                out[i].p[1] = point((i + 1) / 3.0);
            }
            return;
        }
        // The quadratic thirds keep the same curve: their ends lie on it at t = 1/3 and 2/3, and
        // the middle control point is built from both of the original's legs.
        out[0].p[0] = p[0];
        out[0].p[1] = mix(p[0], p[1], 1.0 / 3.0);
        out[0].p[2] = point(1.0 / 3.0);
        out[1].p[0] = point(1.0 / 3.0);
        out[1].p[1] = mix(mix(p[0], p[1], 5.0 / 9.0), mix(p[1], p[2], 4.0 / 9.0), 0.5);
        out[1].p[2] = point(2.0 / 3.0);
        out[2].p[0] = point(2.0 / 3.0);
        out[2].p[1] = mix(p[1], p[2], 2.0 / 3.0);
        out[2].p[2] = p[2];
    }
};

using Contour = std::vector<Edge>;

// Turns stb_truetype's vertex list into closed contours of lines and quadratics; every contour
// left is non-empty, which colour_edges relies on when it reads edges.back().
std::vector<Contour> glyph_contours(const stbtt_fontinfo& font, int glyph)
{
    stbtt_vertex* vertices = nullptr;
    const int count = stbtt_GetGlyphShape(&font, glyph, &vertices);
    std::vector<Contour> contours;
    Vec2 pen;
    Vec2 start;
    auto add_line = [&](Vec2 to) {
        // Zero-length lines are skipped, so no edge has equal ends and line_distance never divides
        // by a zero length.
        if (to.x != pen.x || to.y != pen.y)
            contours.back().push_back({1, {pen, to, {}}, white});
        pen = to;
    };
    auto close = [&] {
        // Each contour is closed with a line back to its start point; add_line drops it when the
        // pen is already there.
        if (!contours.empty())
            add_line(start);
    };
    for (int i = 0; i < count; ++i) {
        const stbtt_vertex& v = vertices[i];
        const Vec2 to{static_cast<double>(v.x), static_cast<double>(v.y)};
        const Vec2 c1{static_cast<double>(v.cx), static_cast<double>(v.cy)};
        // A move ends the previous contour and starts a new one at the move's point.
        if (v.type == STBTT_vmove) {
            close();
            contours.emplace_back();
            pen = start = to;
        } else if (contours.empty()) {
            continue;
        } else if (v.type == STBTT_vline) {
            add_line(to);
        } else if (v.type == STBTT_vcurve) {
            // A quadratic whose control point coincides with an end is straight and is stored as a
            // line; one with equal ends is dropped.
            const bool degenerate = (c1.x == pen.x && c1.y == pen.y) || (c1.x == to.x && c1.y == to.y);
            if (degenerate)
                add_line(to);
            else if (to.x != pen.x || to.y != pen.y) {
                contours.back().push_back({2, {pen, c1, to}, white});
                pen = to;
            }
        } else if (v.type == STBTT_vcubic) {
            // Cubic outlines (CFF fonts) are followed closely enough by short lines.
            const Vec2 c2{static_cast<double>(v.cx1), static_cast<double>(v.cy1)};
            const Vec2 from = pen;
            // Eight lines per cubic, each end found by de Casteljau at t = 1/8, 2/8 … 1.
            for (int s = 1; s <= 8; ++s) {
                const double t = s / 8.0;
                const Vec2 a = mix(mix(from, c1, t), mix(c1, c2, t), t);
                const Vec2 b = mix(mix(c1, c2, t), mix(c2, to, t), t);
                add_line(mix(a, b, t));
            }
        }
    }
    // The last contour is closed after the loop; contours left empty by skipped edges are then
    // removed.
    close();
    stbtt_FreeShape(&font, vertices);
    std::erase_if(contours, [](const Contour& c) { return c.empty(); });
    return contours;
}

// Moves colour to another edge colour; with banned set, the result differs from both the current
// and the banned colour.
void switch_colour(Colour& colour, unsigned long long& seed, Colour banned = black)
{
    const int combined = colour & banned;
    // When colour and banned share exactly one channel, the other two channels form the only
    // colour unlike both: yellow with magenta banned shares red, giving cyan.
    if (combined == red || combined == green || combined == blue) {
        colour = static_cast<Colour>(combined ^ white);
        return;
    }
    // From black or white a start colour is taken by seed; colour_edges starts seed at 0 and only
    // divides or shifts it, so it stays 0 and this picks cyan.
    if (colour == black || colour == white) {
        static const Colour start[3] = {cyan, magenta, yellow};
        colour = start[seed % 3];
        seed /= 3;
        return;
    }
    // Rotates the three channel bits left by one place (two if the seed's low bit is set),
    // wrapping the top bit: cyan 6 becomes 12 | 1, masked to magenta 5.
    const int shifted = colour << (1 + (seed & 1));
    colour = static_cast<Colour>((shifted | shifted >> 3) & white);
    seed >>= 1;
}

// Directions that turn back (dot ≤ 0) or whose unit cross product, the sine of the turn, exceeds
// the threshold mark a corner.
bool is_corner(Vec2 a, Vec2 b, double cross_threshold)
{
    return dot(a, b) <= 0.0 || std::fabs(cross(a, b)) > cross_threshold;
}

// Splits positions 0 … n-1 into -1, 0 and +1 thirds; for n = 3, position 0 gives int(2.0625) - 3 =
// -1, position 1 gives int(3.5) - 3 = 0, position 2 gives int(4.9375) - 3 = 1. The +3 keeps the
// value positive, so truncation rounds down.
int symmetrical_trichotomy(int position, int n)
{
    return static_cast<int>(3 + 2.875 * position / (n - 1) - 1.4375 + 0.5) - 3;
}

// Gives each edge the channels it counts in: the edges on either side of a sharp corner never share
// two channels, so the median of the three distances keeps the corner.
void colour_edges(std::vector<Contour>& contours)
{
    // sin(3.0) is about 0.14.
    const double cross_threshold = std::sin(3.0);
    unsigned long long seed = 0;
    Colour colour = cyan;
    for (Contour& edges : contours) {
        std::vector<int> corners;
        // Starting from the last edge's end direction makes edge 0 compare with the edge before it
        // around the closed contour.
        Vec2 previous = edges.back().direction(1.0);
        for (int i = 0; i < static_cast<int>(edges.size()); ++i) {
            if (is_corner(normalize(previous), normalize(edges[i].direction(0.0)), cross_threshold))
                corners.push_back(i);
            previous = edges[i].direction(1.0);
        }
        // A smooth contour needs no channel split, so all its edges count in every channel.
        if (corners.empty()) {
            for (Edge& edge : edges)
                edge.colour = white;
        } else if (corners.size() == 1) {
            // One corner: edges from the corner onward take the first colour, then white, then the
            // second colour, by their third of the contour.
            Colour colours[3];
            switch_colour(colour, seed);
            colours[0] = colour;
            colours[1] = white;
            switch_colour(colour, seed);
            colours[2] = colour;
            const int corner = corners[0];
            const int m = static_cast<int>(edges.size());
            if (m >= 3) {
                for (int i = 0; i < m; ++i)
                    edges[static_cast<size_t>((corner + i) % m)].colour = colours[1 + symmetrical_trichotomy(i, m)];
            } else {
                // Too few edges for three colours: cut them into thirds first.
                Contour parts;
                for (int i = 0; i < m; ++i) {
                    Edge thirds[3];
                    edges[static_cast<size_t>((corner + i) % m)].split_in_thirds(thirds);
                    parts.insert(parts.end(), thirds, thirds + 3);
                }
                const int n = static_cast<int>(parts.size());
                for (int i = 0; i < n; ++i)
                    parts[static_cast<size_t>(i)].colour = colours[1 + symmetrical_trichotomy(i, n)];
                // The contour is replaced by its parts, so the distance loops see the split edges.
                edges = parts;
            }
        } else {
            // Several corners: each run of edges from one corner to the next shares one colour,
            // switched at every corner.
            const int corner_count = static_cast<int>(corners.size());
            const int m = static_cast<int>(edges.size());
            int spline = 0;
            const int start = corners[0];
            switch_colour(colour, seed);
            const Colour initial = colour;
            for (int i = 0; i < m; ++i) {
                const int index = (start + i) % m;
                // spline counts the corners passed; the first corner is where the walk starts.
                if (spline + 1 < corner_count && corners[static_cast<size_t>(spline + 1)] == index) {
                    ++spline;
                    // The last run must also differ from the first run it meets around the closed
                    // contour, so the initial colour is banned there.
                    switch_colour(colour, seed, spline == corner_count - 1 ? initial : black);
                }
                edges[static_cast<size_t>(index)].colour = colour;
            }
        }
    }
}

// How often the outline winds around `point`, from the signed crossings of the ray towards +x. The
// fill rule of font outlines puts the point inside when this is not 0, also where a contour crosses
// itself or another, where the side of the nearest edge says otherwise.
int winding_number(const std::vector<Contour>& contours, Vec2 point)
{
    // Crossings are counted where the edge lies strictly to the right of point; upward edges add 1
    // and downward ones subtract 1.
    int winding = 0;
    for (const Contour& edges : contours) {
        for (const Edge& edge : edges) {
            if (edge.degree == 1) {
                const Vec2 a = edge.p[0];
                const Vec2 b = edge.p[1];
                // The half-open test treats an end at the ray's height as below, so two lines
                // meeting on the ray's height are not both counted for one crossing.
                if ((a.y <= point.y) != (b.y <= point.y) &&
                    a.x + (point.y - a.y) * (b.x - a.x) / (b.y - a.y) > point.x)
                    winding += b.y > a.y ? 1 : -1;
                continue;
            }
            double t[2];
            // y(t) = (p0 - 2p1 + p2)·t² + 2(p1 - p0)·t + p0, set equal to point.y.
            const int roots = solve_quadratic(t, edge.p[0].y - 2.0 * edge.p[1].y + edge.p[2].y,
                                              2.0 * (edge.p[1].y - edge.p[0].y), edge.p[0].y - point.y);
            for (int i = 0; i < roots; ++i) {
                const double rising = edge.direction(t[i]).y;
                // Roots in [0, 1) count the start and not the end, so a shared end between two
                // curves is crossed once; a tangent touch (rising 0) is not a crossing.
                if (t[i] >= 0.0 && t[i] < 1.0 && rising != 0.0 && edge.point(t[i]).x > point.x)
                    winding += rising > 0.0 ? 1 : -1;
            }
        }
    }
    return winding;
}

// The shoelace sum over each edge's control points; main uses only its sign to pick inside_sign.
double signed_area(const std::vector<Contour>& contours)
{
    double area = 0.0;
    for (const Contour& edges : contours)
        for (const Edge& edge : edges)
            for (int i = 0; i < edge.degree; ++i)
                area += cross(edge.p[i], edge.p[i + 1]);
    return 0.5 * area;
}

struct Glyph {
    int code = 0;
    double advance = 0.0; // em units
    std::vector<Contour> contours;
    double left = 0.0, bottom = 0.0, right = 0.0, top = 0.0; // outline box, em units
    // Either 1 or -1, chosen in main from the outline's orientation and multiplied into every
    // channel distance.
    double inside_sign = 1.0; // makes distances positive inside the outline
    int w = 0, h = 0;         // texel box at the chosen size
    int x = 0, y = 0;         // box position in the atlas, y from the bottom
};

// 4 / 2 + 1 = 3 texels on each side.
constexpr double padding = pixel_range / 2.0 + 1.0; // texels around the outline box

// An outline 0.5 em wide at 32 texels per em needs ceil(16 + 6) = 22 texels.
void size_box(Glyph& glyph, double em_pixels)
{
    glyph.w = static_cast<int>(std::ceil((glyph.right - glyph.left) * em_pixels + 2.0 * padding));
    glyph.h = static_cast<int>(std::ceil((glyph.top - glyph.bottom) * em_pixels + 2.0 * padding));
}

// Shelf packing, tallest boxes first. False when the boxes do not fit.
bool pack(std::vector<Glyph*>& boxes, double em_pixels, int width, int height)
{
    for (Glyph* glyph : boxes)
        size_box(*glyph, em_pixels);
    // The stable sort keeps code order among boxes of equal height, so the layout comes out the
    // same on each run.
    std::stable_sort(boxes.begin(), boxes.end(), [](const Glyph* a, const Glyph* b) { return a->h > b->h; });
    int x = 0, y = 0, shelf = 0;
    for (Glyph* glyph : boxes) {
        if (glyph->w > width)
            return false;
        // A box that does not fit the rest of the shelf starts a new shelf above the tallest box
        // of the current one.
        if (x + glyph->w > width) {
            x = 0;
            y += shelf + spacing;
            shelf = 0;
        }
        // The first box is the tallest, so each shelf's height is set by its first box.
        if (y + glyph->h > height)
            return false;
        glyph->x = x;
        glyph->y = y;
        x += glyph->w + spacing;
        shelf = std::max(shelf, glyph->h);
    }
    return true;
}

// The glyph's field: per-channel pseudo-distances, and the true distance that clash correction
// compares them with.
MsdfField glyph_field(const Glyph& glyph, double em_pixels, double units_per_em)
{
    // The 4-texel range in font units: at 32 texels per em and 2048 units per em, 4 / 32 × 2048 =
    // 256 units.
    const double range_units = pixel_range / em_pixels * units_per_em;
    MsdfField field;
    field.width = glyph.w;
    field.height = glyph.h;
    field.channels.resize(static_cast<size_t>(glyph.w) * static_cast<size_t>(glyph.h) * 3);
    field.true_distance.resize(static_cast<size_t>(glyph.w) * static_cast<size_t>(glyph.h));
    // Maps a distance to a fraction of the range centred on 0.5, so half a range (128 units in the
    // example above) lands at 0 or 1.
    auto encode = [&](double distance) { return quantize_distance(glyph.inside_sign * distance / range_units + 0.5); };
    for (int j = 0; j < glyph.h; ++j) {
        for (int i = 0; i < glyph.w; ++i) {
            // Texel centres, offset by the padding: texel 0 sits 2.5 texels left of the outline
            // box, converted from em to font units.
            const Vec2 origin{(glyph.left + (i + 0.5 - padding) / em_pixels) * units_per_em,
                              (glyph.bottom + (j + 0.5 - padding) / em_pixels) * units_per_em};
            struct Nearest {
                SignedDistance distance;
                const Edge* edge = nullptr;
                double param = 0.0;
            } channels[3];
            SignedDistance nearest;
            for (const Contour& edges : glyph.contours) {
                for (const Edge& edge : edges) {
                    double param = 0.0;
                    const SignedDistance distance = edge.signed_distance(origin, param);
                    // The nearest edge of any colour gives the true distance that clash correction
                    // works from.
                    if (closer(distance, nearest))
                        nearest = distance;
                    // Bit c of the colour selects channel c, so red feeds channel 0 and cyan feeds
                    // channels 1 and 2.
                    for (int c = 0; c < 3; ++c)
                        if ((edge.colour & (1 << c)) && closer(distance, channels[c].distance))
                            channels[c] = {distance, &edge, param};
                }
            }
            const size_t at = static_cast<size_t>(j) * static_cast<size_t>(glyph.w) + static_cast<size_t>(i);
            // The true distance takes its side from the winding number rather than from
            // inside_sign, so it stays right where contours overlap.
            const double inside = winding_number(glyph.contours, origin) != 0 ? 1.0 : -1.0;
            field.true_distance[at] = quantize_distance(inside * std::fabs(nearest.distance) / range_units + 0.5);
            for (int c = 0; c < 3; ++c) {
                // Each channel is turned into a pseudo-distance only after every edge has been
                // seen, and only for the edge that won that channel.
                if (channels[c].edge)
                    channels[c].edge->to_pseudo_distance(channels[c].distance, origin, channels[c].param);
                field.channels[3 * at + static_cast<size_t>(c)] = encode(channels[c].distance.distance);
            }
        }
    }
    return field;
}

void place_field(const MsdfField& field, const Glyph& glyph, std::vector<uint8_t>& image, int width, int height)
{
    for (int j = 0; j < field.height; ++j) {
        // Atlas y counts from the bottom and PNG rows from the top: with height 512, row 0 of a
        // box at y 0 goes to PNG row 511.
        const int row = height - 1 - (glyph.y + j); // PNG rows run top-down
        for (int i = 0; i < field.width; ++i) {
            uint8_t* texel = &image[(static_cast<size_t>(row) * static_cast<size_t>(width) +
                                     static_cast<size_t>(glyph.x + i)) * 3];
            for (int c = 0; c < 3; ++c)
                texel[c] = static_cast<uint8_t>(std::lround(field.channel(i, j, c) * 255.0f));
        }
    }
}

struct Options {
    std::string font;
    std::string image;
    std::string json;
    int width = 0;
    int height = 0;
};

// Each option consumes the arguments after it, and a repeated option overwrites the earlier value;
// a non-number after -dimensions reads as 0 and fails the check below.
bool parse_options(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const bool has_value = i + 1 < argc;
        if (name == "-font" && has_value)
            options.font = argv[++i];
        else if (name == "-imageout" && has_value)
            options.image = argv[++i];
        else if (name == "-json" && has_value)
            options.json = argv[++i];
        else if (name == "-type" && has_value) {
            if (std::string(argv[++i]) != "msdf") {
                std::fprintf(stderr, "Only the atlas type msdf is supported.\n");
                return false;
            }
        } else if (name == "-dimensions" && i + 2 < argc) {
            options.width = std::atoi(argv[++i]);
            options.height = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "Unknown or incomplete option: %s\n", name.c_str());
            return false;
        }
    }
    // All three files and positive dimensions are required; -type may be left out.
    if (options.font.empty() || options.image.empty() || options.json.empty() || options.width <= 0 ||
        options.height <= 0) {
        std::fprintf(stderr,
                     "Usage: msdf-atlas-gen -font FILE -imageout FILE.png -dimensions W H -json FILE.json "
                     "-type msdf\n");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse_options(argc, argv, options))
        return 1;
    std::ifstream file(options.font, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    stbtt_fontinfo font{};
    // The || stops at the first failing check, so stbtt_InitFont only runs on bytes that passed
    // font_tables_in_bounds.
    if (!font_tables_in_bounds(bytes.data(), bytes.size()) || !stbtt_InitFont(&font, bytes.data(), 0)) {
        std::fprintf(stderr, "Failed to load font file: %s\n", options.font.c_str());
        return 1;
    }
    // The scale for one pixel per em converts font units into em, and its reciprocal is the font
    // units in one em.
    const double em_scale = stbtt_ScaleForMappingEmToPixels(&font, 1.0f);
    const double units_per_em = 1.0 / em_scale;

    std::vector<Glyph> glyphs;
    for (int code = first_code; code <= last_code; ++code) {
        const int index = stbtt_FindGlyphIndex(&font, code);
        // Index 0 is the font's missing glyph; such codes get no entry at all.
        if (index == 0)
            continue;
        Glyph glyph;
        glyph.code = code;
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(&font, index, &advance, &bearing);
        // Advances are stored in em, the unit of every figure written to the JSON.
        glyph.advance = advance * em_scale;
        glyph.contours = glyph_contours(font, index);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // Glyphs without contours, such as the space, keep zero bounds and are never coloured,
        // packed or drawn; they still list their advance.
        if (!glyph.contours.empty() && stbtt_GetGlyphBox(&font, index, &x0, &y0, &x1, &y1)) {
            glyph.left = x0 * em_scale;
            glyph.bottom = y0 * em_scale;
            glyph.right = x1 * em_scale;
            glyph.top = y1 * em_scale;
            // Clockwise outer outlines (TrueType) have negative area and put the inside on the right.
            glyph.inside_sign = signed_area(glyph.contours) <= 0.0 ? 1.0 : -1.0;
            colour_edges(glyph.contours);
        }
        glyphs.push_back(std::move(glyph));
    }
    std::printf("Loaded geometry of %zu out of %d glyphs\n", glyphs.size(), last_code - first_code + 1);

    // Only glyphs with an outline take space in the atlas.
    std::vector<Glyph*> boxes;
    for (Glyph& glyph : glyphs)
        if (!glyph.contours.empty())
            boxes.push_back(&glyph);
    // The largest em size whose boxes fit the atlas.
    double low = 1.0, high = static_cast<double>(std::max(options.width, options.height));
    // One texel per em is the smallest size tried; if even that fails there is no size to search.
    if (!pack(boxes, low, options.width, options.height)) {
        std::fprintf(stderr, "The glyphs do not fit in %dx%d.\n", options.width, options.height);
        return 1;
    }
    // Forty halvings of the interval between 1 and the larger dimension leave low as a size that
    // fits and high as one that does not, with a gap far below a texel.
    for (int i = 0; i < 40; ++i) {
        const double middle = 0.5 * (low + high);
        (pack(boxes, middle, options.width, options.height) ? low : high) = middle;
    }
    const double em_pixels = low;
    // The last pack attempted may have been a failing middle, leaving boxes sized for it, so the
    // chosen size is packed again before drawing.
    pack(boxes, em_pixels, options.width, options.height);

    // The whole image starts at zero, so texels outside every box stay black.
    std::vector<uint8_t> image(static_cast<size_t>(options.width) * static_cast<size_t>(options.height) * 3, 0);
    int32_t mended = 0;
    for (const Glyph* glyph : boxes) {
        MsdfField field = glyph_field(*glyph, em_pixels, units_per_em);
        // The count returned by each glyph's correction is summed for the report below.
        mended += correct_msdf_clashes(field, pixel_range);
        place_field(field, *glyph, image, options.width, options.height);
    }
    std::printf("Mended %d clashing texels.\n", mended);
    // 9 is zlib's highest compression level, for the smallest file at the cost of writing time.
    stbi_write_png_compression_level = 9;
    if (!stbi_write_png(options.image.c_str(), options.width, options.height, 3, image.data(), options.width * 3)) {
        std::fprintf(stderr, "Failed to save the atlas image: %s\n", options.image.c_str());
        return 1;
    }
    std::printf("Atlas image file saved.\n");

    int ascent = 0, descent = 0, line_gap = 0;
    stbtt_GetFontVMetrics(&font, &ascent, &descent, &line_gap);
    nlohmann::ordered_json description;
    // size is the em size in texels found by the search; yOrigin bottom matches the bottom-up
    // placement in place_field.
    description["atlas"] = {{"type", "msdf"},          {"distanceRange", pixel_range}, {"size", em_pixels},
                            {"width", options.width},  {"height", options.height},     {"yOrigin", "bottom"}};
    // stb_truetype gives descent below the baseline, normally negative, so subtracting it adds the
    // depth under the baseline to the line height.
    description["metrics"] = {{"emSize", 1},
                              {"lineHeight", (ascent - descent + line_gap) * em_scale},
                              {"ascender", ascent * em_scale},
                              {"descender", descent * em_scale}};
    nlohmann::ordered_json glyph_list = nlohmann::ordered_json::array();
    for (const Glyph& glyph : glyphs) {
        nlohmann::ordered_json element = {{"unicode", glyph.code}, {"advance", glyph.advance}};
        if (!glyph.contours.empty()) {
            // The centres of the box's outer texels, in em units and in atlas texels.
            element["planeBounds"] = {{"left", glyph.left + (0.5 - padding) / em_pixels},
                                      {"bottom", glyph.bottom + (0.5 - padding) / em_pixels},
                                      {"right", glyph.left + (glyph.w - 0.5 - padding) / em_pixels},
                                      {"top", glyph.bottom + (glyph.h - 0.5 - padding) / em_pixels}};
            // Inset by half a texel like planeBounds: a box at x 10 and 22 texels wide spans 10.5
            // to 31.5.
            element["atlasBounds"] = {{"left", glyph.x + 0.5},
                                      {"bottom", glyph.y + 0.5},
                                      {"right", glyph.x + glyph.w - 0.5},
                                      {"top", glyph.y + glyph.h - 0.5}};
        }
        glyph_list.push_back(element);
    }
    description["glyphs"] = glyph_list;
    nlohmann::ordered_json kerning = nlohmann::ordered_json::array();
    // Every ordered pair of listed glyphs is queried, outline or not (95 × 95 pairs at most), and
    // only non-zero adjustments are written.
    for (const Glyph& a : glyphs)
        for (const Glyph& b : glyphs)
            if (const int k = stbtt_GetCodepointKernAdvance(&font, a.code, b.code); k != 0)
                kerning.push_back({{"unicode1", a.code}, {"unicode2", b.code}, {"advance", k * em_scale}});
    description["kerning"] = kerning;
    std::ofstream out(options.json);
    out << description.dump() << '\n';
    // The stream is checked after the write, so a file that could not be opened and a failed write
    // both end with an error.
    if (!out) {
        std::fprintf(stderr, "Failed to write the JSON file: %s\n", options.json.c_str());
        return 1;
    }
    std::printf("Glyph layout and metadata written into JSON file.\n");
    return 0;
}
