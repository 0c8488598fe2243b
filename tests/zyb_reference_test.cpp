// Reference pictures of the game at the check's size: the intro page, the first level in play
// (looking down the first corridor at a lit torch) and the death screen.
#include "engine/Light.h"
#include "engine/WAlloc.h"
#include "engine/WEntity.h"
#include "scenes/SceneZYB.h"
#include "support/InjectEvents.h"
#include "support/ReferenceImage.h"
#include "support/SceneRunner.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

// 16 ms a frame, so the camera glides after the player.
int32_t stepping_clock()
{
    static int32_t ms = 0;
    return ms += 16;
}

VarsZYB& game(SceneRunner& runner)
{
    return *static_cast<VarsZYB*>(runner.scene);
}

} // namespace

// The first intro page over the level. Keys other than Space neither turn the page nor play: the
// frames take one message each, the last of them on the seventh frame.
TEST(ZybReference, IntroPage)
{
    SceneRunner runner("ZYB");
    ASSERT_NE(runner.scene, nullptr);
    push_window_event(*runner.engine, SDL_WINDOWEVENT_FOCUS_GAINED);
    for (int key : {SDLK_w, SDLK_d, SDLK_r}) {
        push_key(key, true);
        push_key(key, false);
    }
    runner.frames(8);
    const VarsZYB& zyb = game(runner);
    EXPECT_EQ(zyb.intro_page, 0);
    EXPECT_EQ(zyb.facing, (ivec2{0, 1}));
    EXPECT_EQ(zyb.player->grid_pos, zyb.level.start);
    EXPECT_TRUE(matches_reference("zyb_intro", runner.last_window));
}

TEST(ZybReference, FirstLevelInPlayWithTorchesLit)
{
    HeadlessOptions options = stopped_clock_options();
    options.clock = stepping_clock;
    SceneRunner runner("ZYB", options);
    ASSERT_NE(runner.scene, nullptr);
    runner.frame();
    VarsZYB& zyb = game(runner);
    zyb.intro = false;
    // Three cells down the first corridor, next to its torch.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(zyb.try_move(zyb.player, zyb.facing));
    runner.frames(40);
    EXPECT_EQ(runner.engine->lights->count, 3);
    EXPECT_TRUE(zyb.lit);
    EXPECT_TRUE(matches_reference("zyb_level1", runner.last_window));
}

TEST(ZybReference, DeathScreen)
{
    SceneRunner runner("ZYB");
    ASSERT_NE(runner.scene, nullptr);
    runner.frame();
    game(runner).intro = false;
    game(runner).dead = true;
    runner.frames(8);
    EXPECT_TRUE(matches_reference("zyb_dead", runner.last_window));
}
