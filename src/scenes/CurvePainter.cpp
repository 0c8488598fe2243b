/*
 * Builds the GPU resources for curve painting. The constructor makes a params buffer and one
 * buffer per drawer slot, each curve_buffer_size bytes and readable by shaders. It also sizes the
 * CPU-side params and item_records vectors and builds the drawer's raster program. The destructor
 * releases the buffers and the program.
 */
#include "scenes/CurvePainter.h"

#include "gl/GpuBuffer.h"
#include "gl/ShaderProgram.h"
#include "scenes/DemoScene.h"

#include <cmath>
#include <string>

namespace {

// Dynamic storage that shaders only read.
GpuBuffer* curve_buffer(std::string name)
{
    GpuBufferDesc desc;
    desc.size = curve_buffer_size;
    desc.gpu_read = true;
    desc.name = std::move(name);
    return new GpuBuffer(desc);
}

} // namespace

// Moves p along d scaled by s and per axis by k: p (1,1), d (1,0), s 2, k (0.5,1) with add false
// gives (1 - 1, 1 - 0) = (0,1).
vec2 offset_point(vec2 p, vec2 d, bool add, double s, vec2 k)
{
    const double sign = add ? 1.0 : -1.0;
    return {static_cast<float>(p.x + sign * d.x * s * k.x), static_cast<float>(p.y + sign * d.y * s * k.y)};
}

vec2 direction_of_angle(double angle)
{
    // The angle is negated, so a positive angle turns the other way: pi/2 gives (0,-1).
    return {static_cast<float>(std::cos(-angle)), static_cast<float>(std::sin(-angle))};
}

CurvePainter::CurvePainter()
{
    params_buffer = curve_buffer("Curve Painter Params");
    params.resize(curve_params_count);
    item_records.resize(curve_item_count);
    drawer_program = demo::raster_program("scene_abstractexpressionism/curve_drawer.vert",
                                          "scene_abstractexpressionism/curve_drawer.frag");
    // The name ends in one byte of the index (a zero byte for the first, so its label stops there).
    for (size_t i = 0; i < drawer_buffers.size(); ++i)
        drawer_buffers[i] = curve_buffer(std::string("Curve Drawer ") + static_cast<char>(i));
}

CurvePainter::~CurvePainter()
{
    for (GpuBuffer*& buffer : drawer_buffers)
        release_gpu_buffer(buffer);
    release_gpu_buffer(params_buffer);
    release_program(drawer_program);
}
