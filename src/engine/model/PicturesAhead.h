// Pictures decoded by helper threads ahead of their use: while a model file is imported, the plain
// PNGs the importer will embed are decoded beside it. The loading thread takes a result by the
// picture's bytes, once the helper is done with it; a picture a helper is still decoding is left to
// it. Letting this go, as the import does however it ends (an exception out of its constructor
// among the ways), abandons the pictures no helper has begun.
#pragma once

#include "engine/model/EmbeddedImage.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class TaskBatch;
class WorkerPool;

// A plain PNG's pixels, three-channel ones padded to four bytes a texel, as a model's texture takes
// them; no pixels for anything else.
DecodedImage decode_padded_plain_png(std::span<const uint8_t> bytes);

class PicturesAhead {
public:
    using Decode = DecodedImage (*)(std::span<const uint8_t> bytes);

    // Shares the decoding of `pictures` with `helpers`, each with `decode`.
    PicturesAhead(std::vector<std::vector<uint8_t>> pictures, WorkerPool& helpers,
                  Decode decode = &decode_padded_plain_png);
    ~PicturesAhead();
    PicturesAhead(const PicturesAhead&) = delete;
    PicturesAhead& operator=(const PicturesAhead&) = delete;

    // The decoded picture of exactly `bytes`, once: when one of the pictures has them and its helper
    // is done with it. No pixels otherwise.
    DecodedImage take(std::span<const uint8_t> bytes);

private:
    struct Picture {
        std::vector<uint8_t> bytes;
        DecodedImage image;
        bool taken = false;
    };
    // Shared with the decoding tasks: a helper still decoding when the load moves on keeps them.
    std::shared_ptr<std::vector<Picture>> pictures;
    std::shared_ptr<TaskBatch> batch;
};
