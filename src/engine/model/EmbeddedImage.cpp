#include "engine/model/EmbeddedImage.h"

#include "gl/ImageFile.h"

#include <assimp/scene.h>
#include <assimp/texture.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

namespace {

// A model's images are small; a few threads take most of the wait off a load.
constexpr unsigned max_decode_threads = 4;

} // namespace

DecodedImage decode_embedded_image(const aiTexture& texture)
{
    // The thread's own setting: the process-wide one belongs to the main thread's image-file loads.
    stbi_set_flip_vertically_on_load_thread(0);
    const auto* bytes = reinterpret_cast<const stbi_uc*>(texture.pcData);
    const int byte_count = static_cast<int>(texture.mHeight != 0 ? texture.mWidth * texture.mHeight : texture.mWidth);
    DecodedImage image;
    if (!stbi_info_from_memory(bytes, byte_count, &image.width, &image.height, &image.file_channels))
        return {};
    if (image.width <= 0 || image.height <= 0 || int64_t{image.width} * int64_t{image.height} > image_max_texels)
        return {};
    const int wanted = image.file_channels < 3 ? 4 : 0;
    image.pixels = stbi_load_from_memory(bytes, byte_count, &image.width, &image.height, &image.file_channels, wanted);
    return image.pixels ? image : DecodedImage{};
}

std::vector<DecodedImage> decode_embedded_images(const aiScene& scene)
{
    // Shared with the helper threads, which may start after the work is done on a busy machine: they
    // then find nothing left to take and end without waiting for anyone, and nobody waits for them.
    struct Work {
        const aiScene* scene = nullptr;
        unsigned count = 0;
        std::vector<DecodedImage> images;
        std::atomic<unsigned> next = 0;
        std::atomic<unsigned> finished = 0;

        void decode_some()
        {
            // Each image lands in its own slot, so the order of decoding changes nothing.
            for (unsigned i = next++; i < count; i = next++) {
                images[i] = decode_embedded_image(*scene->mTextures[i]);
                finished.fetch_add(1, std::memory_order_release);
                finished.notify_one();
            }
        }
    };
    auto work = std::make_shared<Work>();
    work->scene = &scene;
    work->count = scene.mNumTextures;
    work->images.resize(work->count);
    const unsigned threads_wanted = std::min({work->count, max_decode_threads, std::thread::hardware_concurrency()});
    for (unsigned t = 1; t < threads_wanted; ++t) {
        try {
            std::thread([work] { work->decode_some(); }).detach();
        } catch (const std::system_error&) {
            break; // no thread to be had: fewer hands do the same work
        }
    }
    work->decode_some();
    // Only images a helper has taken and not finished are waited for.
    for (unsigned done = work->finished.load(std::memory_order_acquire); done < work->count;
         done = work->finished.load(std::memory_order_acquire))
        work->finished.wait(done, std::memory_order_acquire);
    return std::move(work->images);
}
