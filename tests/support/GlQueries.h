// Reading GL state back in tests: object labels and buffer contents after every earlier GPU write.
#pragma once

#include "gl/GpuBuffer.h"

#include <GL/glew.h>
#include <cstdint>
#include <string>
#include <vector>

std::string object_label(GLenum kind, uint32_t id);

// `count` values of T from the GPU storage of `buffer`, starting at value `first`.
template <typename T>
std::vector<T> read_buffer(const GpuBuffer& buffer, size_t first, size_t count)
{
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    std::vector<T> values(count);
    glGetNamedBufferSubData(buffer.id, static_cast<GLintptr>(first * sizeof(T)),
                            static_cast<GLsizeiptr>(count * sizeof(T)), values.data());
    return values;
}
