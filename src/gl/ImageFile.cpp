/*
 * Reads a picture file in two passes: the PNG chunk check and stbi_info read only headers, so the
 * size is bounded before stbi_load allocates anything, then the pixels are decoded with rows
 * flipped to bottom first.
 */
#include "gl/ImageFile.h"

#include "gl/PngChunks.h"

#include <stb/stb_image.h>

ImageFile read_image_file(const std::string& path)
{
    ImageFile image;
    if (!png_file_chunks_fit(path)) {
        image.error = "PNG chunk runs past the end of the file";
        return image;
    }
    int w = 0, h = 0, n = 0;
    if (!stbi_info(path.c_str(), &w, &h, &n)) {
        image.error = stbi_failure_reason();
        return image;
    }
    if (w <= 0 || h <= 0 || int64_t{w} * int64_t{h} > image_max_texels) {
        image.error = "picture size out of range";
        return image;
    }
    stbi_set_flip_vertically_on_load(1);
    // Three-channel files stay RGB; one-, two- and four-channel files come back as RGBA.
    const int wanted = n == 3 ? 3 : 4;
    stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &n, wanted);
    if (!pixels) {
        image.error = stbi_failure_reason();
        return image;
    }
    image.pixels = {pixels, stbi_image_free};
    // A picture without pixels is as unreadable as a broken one: GL refuses empty storage.
    if (w <= 0 || h <= 0) {
        image.error = "no pixels";
        return image;
    }
    image.width = w;
    image.height = h;
    image.channels = wanted;
    return image;
}
