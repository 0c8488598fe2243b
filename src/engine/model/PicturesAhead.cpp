/*
 * Holds each picture's bytes in a vector shared with one decoding task per picture, queued on the
 * worker pool at construction; take finds a picture by comparing bytes and hands over its pixels
 * only when the batch lets it go, and destruction abandons the tasks not yet begun.
 */
#include "engine/model/PicturesAhead.h"

#include "engine/WorkerPool.h"

#include <cstring>

DecodedImage decode_padded_plain_png(std::span<const uint8_t> bytes)
{
    DecodedImage image = decode_plain_embedded_image(bytes);
    pad_to_four_channels(image);
    return image;
}

PicturesAhead::PicturesAhead(std::vector<std::vector<uint8_t>> bytes, WorkerPool& helpers, Decode decode)
    : pictures(std::make_shared<std::vector<Picture>>())
{
    for (std::vector<uint8_t>& picture : bytes)
        pictures->push_back({std::move(picture), {}, false});
    // With no pictures there is no batch: take then finds nothing, and the destructor abandons
    // nothing.
    if (pictures->empty())
        return;
    // Each task keeps its own share of the vector, so a decode that is still running outlives this
    // object.
    batch = std::make_shared<TaskBatch>(pictures->size(), [pictures = pictures, decode](size_t index) {
        Picture& picture = (*pictures)[index];
        picture.image = decode(picture.bytes);
    });
    helpers.share(batch, static_cast<int32_t>(pictures->size()));
}

PicturesAhead::~PicturesAhead()
{
    if (batch)
        batch->abandon();
}

DecodedImage PicturesAhead::take(std::span<const uint8_t> bytes)
{
    std::vector<Picture>& entries = *pictures;
    const auto matches = [&](const Picture& picture) {
        return !picture.taken && picture.bytes.size() == bytes.size() &&
               std::memcmp(picture.bytes.data(), bytes.data(), bytes.size()) == 0;
    };
    for (size_t p = 0; p < entries.size(); ++p) {
        if (!matches(entries[p]))
            continue;
        // Marked before the batch is asked, so an entry the batch refuses is never matched again.
        entries[p].taken = true;
        // A helper still decoding it keeps its bytes until it is done.
        if (!batch->take(p))
            return {};
        entries[p].bytes = std::vector<uint8_t>();
        return std::move(entries[p].image);
    }
    return {};
}
