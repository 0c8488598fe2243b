/*
 * Swaps GLEW's 2D and 3D texture storage and named buffer storage entry points for wrappers that
 * call the driver's own function first and then fill the new storage with garbage_byte. The
 * constructor saves the originals in the file-level pointers before installing the wrappers, and
 * the destructor puts them back. Since those pointers are shared, only one GarbageStorage may live
 * at a time.
 */
#include "support/GpuGarbage.h"

#include "gl/TextureFormats.h"

#include <GL/glew.h>

namespace {

PFNGLTEXTURESTORAGE2DPROC real_storage_2d = nullptr;
PFNGLTEXTURESTORAGE3DPROC real_storage_3d = nullptr;
PFNGLNAMEDBUFFERSTORAGEPROC real_buffer_storage = nullptr;

const unsigned char junk[16] = {garbage_byte, garbage_byte, garbage_byte, garbage_byte, garbage_byte, garbage_byte,
                                garbage_byte, garbage_byte, garbage_byte, garbage_byte, garbage_byte, garbage_byte,
                                garbage_byte, garbage_byte, garbage_byte, garbage_byte};

// Every level, and every layer and face of it.
void fill_levels(GLuint texture, GLsizei levels, GLenum internal_format)
{
    // The clear value is handed over in the texture's own upload format and type; junk's 16 bytes
    // supply the one texel that glClearTexImage reads.
    const UploadFormat upload = texture_upload_format(internal_format);
    for (GLint level = 0; level < levels; ++level)
        glClearTexImage(texture, level, upload.format, upload.type, junk);
}

void GLAPIENTRY garbage_storage_2d(GLuint texture, GLsizei levels, GLenum internal_format, GLsizei width,
                                   GLsizei height)
{
    real_storage_2d(texture, levels, internal_format, width, height);
    fill_levels(texture, levels, internal_format);
}

void GLAPIENTRY garbage_storage_3d(GLuint texture, GLsizei levels, GLenum internal_format, GLsizei width,
                                   GLsizei height, GLsizei depth)
{
    real_storage_3d(texture, levels, internal_format, width, height, depth);
    fill_levels(texture, levels, internal_format);
}

void GLAPIENTRY garbage_buffer_storage(GLuint buffer, GLsizeiptr size, const void* data, GLbitfield flags)
{
    real_buffer_storage(buffer, size, data, flags);
    // Storage made with data already holds the caller's contents, so only storage made without
    // data is cleared, one byte at a time across the whole buffer.
    if (!data)
        glClearNamedBufferData(buffer, GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, junk);
}

} // namespace

GarbageStorage::GarbageStorage()
{
    real_storage_2d = glTextureStorage2D;
    real_storage_3d = glTextureStorage3D;
    real_buffer_storage = glNamedBufferStorage;
    // The wrappers go in only after the originals are saved, so a wrapper never calls itself.
    glTextureStorage2D = garbage_storage_2d;
    glTextureStorage3D = garbage_storage_3d;
    glNamedBufferStorage = garbage_buffer_storage;
}

GarbageStorage::~GarbageStorage()
{
    glTextureStorage2D = real_storage_2d;
    glTextureStorage3D = real_storage_3d;
    glNamedBufferStorage = real_buffer_storage;
}
