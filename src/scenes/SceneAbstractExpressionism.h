// Abstract-expressionism passes over a playing video: a pre-image pass paints the video into a
// mip-mapped source, running sums along the rows (11 iterations over two images) smear it into brush
// strokes, a counting sort lays sorted colour streaks, and ordered dithering with error diffusion
// prints ink dots; a post pass composes them into the window. The scene also builds a
// `CurvePainter`, which nothing draws with yet.
#pragma once

#include "scenes/DemoScene.h"
#include "engine/Vars.h"

#include <cstdint>
#include <string>

struct CurvePainter;
struct Framebuffer;
struct GpuBuffer;
struct ShaderProgram;
struct Sound;
struct Texture;
struct VideoPlayer;

struct VarsAbstractExpressionism : Vars {
    void init() override;
    void loop() override;
};

// The scene's state, kept at file scope by its source; declared here so tests can look at it and
// give the passes a picture of their own in place of the video's.
namespace abstract_expressionism {

inline const std::string video_path = "src/assets/videos/orbits.mp4";
inline const std::string picture_path = "src/assets/images/still_life.png";
inline constexpr const char* music_path = "src/assets/sounds/music/pommvet.wav";

inline constexpr int32_t cumsum_iterations = 11;
inline constexpr int32_t dither_tile = 15; // "dith_rep"
inline constexpr uint32_t vpt_buff_size = 12'582'912;
inline constexpr uint32_t cumsum_buff_size = 320'000;
inline constexpr uint32_t sort_buff_size = 4'096'000;

struct Size {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const Size&) const = default;
};

// The running-sum images: a padding column either side of the window's width.
Size cumsum_image_size(int32_t width, int32_t height);
// The dither images: half the window, rounded down.
Size dither_image_size(int32_t width, int32_t height);

// Which running-sum image an iteration reads and which it writes: A then B on even iterations.
struct CumsumSides {
    bool reads_a = true;
    bool operator==(const CumsumSides&) const = default;
};
CumsumSides cumsum_sides(int32_t iter);

// Thread counts of the dither pass's iterations 0, 1 and 2 for a window size.
demo::Threads dither_threads(int32_t iter, int32_t width, int32_t height);
// Thread counts of the sort pass's passes 0, 1 and 2 over the sort image.
demo::Threads sort_threads(int32_t pass, int32_t width, int32_t height);
// The sort pass of a frame: `input`'s rows sorted by luminance into `sorted` (of any size), through
// "sort buff" and the row means in "cumsum buff".
void sort_rows(const Texture* input, const Texture& sorted);

extern Texture* blue_noise;
extern Texture* source_picture;
extern Texture* edited_source;
extern Texture* track_image;
extern Texture* dither_error;
extern Texture* dither_output;
extern Texture* cumsum_a;
extern Texture* cumsum_b;
extern Texture* cumsum_output;
extern Texture* sort_image;
extern GpuBuffer* vpt_buff;
extern GpuBuffer* cumsum_buff;
extern GpuBuffer* sort_buff;
extern CurvePainter* curve_painter;
extern VideoPlayer* video;
extern Framebuffer* main_target;
extern demo::TestTimeline timeline;
extern ShaderProgram* pre_image_program;
extern ShaderProgram* particles_program;
extern ShaderProgram* dith_program;
extern ShaderProgram* cumsum_program;
extern ShaderProgram* post_program;
extern ShaderProgram* vpt_program;
extern ShaderProgram* sort_program;
extern Sound* music;

} // namespace abstract_expressionism
