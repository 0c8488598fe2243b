// Shader hot reload: a changed file named in the registry is recompiled and its programs relinked
// (the new code runs), the flags are cleared, the reload is marked and announced; unnamed files
// are left alone unless everything is to be reloaded.
#include "engine/sequencer/DebugGui.h"
#include "gl/GpuBuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"
#include "gl/ShaderRegistry.h"
#include "support/GlQueries.h"
#include "support/HeadlessEngine.h"
#include "support/ShaderFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Each dispatch of the returned compute source writes `value` into the first uint of out_buf.
// Rewriting a file with another number therefore makes a reload visible in what run reads back: 1
// before the edit and 2 after it.
std::string writer_source(int value)
{
    return "layout(local_size_x = 1) in;\nBUFFER_BLOCK(out_buf, uint);\nvoid main() { out_buf_data[0] = " +
           std::to_string(value) + "u; }\n";
}

class ShaderHotReloadTest : public EngineTest {
protected:
    // Holds the files that make_program writes and rewrites. Each Shader reads the path it is
    // given from this folder.
    ShaderFolder folder;
    // Too large for the stack.
    const std::unique_ptr<ShaderRegistry> owned_registry = std::make_unique<ShaderRegistry>();
    ShaderRegistry& registry = *owned_registry;
    // Created in SetUp and released in the destructor after the programs and shaders are deleted.
    // Every run() in the tests writes into this one buffer.
    GpuBuffer* out = nullptr;

    // What the test registered is the test's: programs first, since they point at their stages.
    ~ShaderHotReloadTest() override
    {
        for (int32_t i = 0; i < registry.programs.count; ++i)
            delete registry.programs.items[i];
        for (int32_t i = 0; i < registry.shaders.count; ++i)
            delete registry.shaders.items[i];
        release_gpu_buffer(out);
    }

    void SetUp() override
    {
        // The engine's own setup runs before the fixture creates anything of its own.
        EngineTest::SetUp();
        GpuBufferDesc desc;
        // The shaders write a single uint, so 16 bytes leaves room to spare.
        desc.size = 16;
        desc.gpu_read = true;
        desc.gpu_write = true;
        desc.name = "hot reload out";
        out = new GpuBuffer(desc);
    }

    // A registered compute program over `path`, written to store `value`.
    ShaderProgram* make_program(const char* path, int value)
    {
        // The file has to exist before the Shader constructor reads it.
        folder.write(path, writer_source(value));
        Shader* shader = new Shader(path, ShaderDefines());
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that
        // return void. A failure prints the compiler's info log.
        EXPECT_TRUE(shader->valid) << shader->info_log;
        // Only the compute stage is set. False leaves the stages as given; the program tests show
        // true swapping in shadow stages.
        auto* program = new ShaderProgram({shader, nullptr, nullptr, nullptr}, false);
        // Registering both the shader and the program makes them visible to
        // reload_changed_shaders. It also makes the destructor responsible for deleting them.
        registry.shaders.items[registry.shaders.count++] = shader;
        registry.programs.items[registry.programs.count++] = program;
        return program;
    }

    uint32_t run(ShaderProgram* program)
    {
        // Binds the program, attaches out, and runs exactly one work group, because false means
        // the counts are groups rather than threads. It then reads back the first uint.
        program->use();
        program->set_buffer("out_buf", out);
        program->dispatch(1, 1, 1, false);
        return read_buffer<uint32_t>(*out, 0, 1)[0];
    }

    // Sets the registry's change flags under its mutex. Names are appended to any already pending.
    void raise(std::initializer_list<const char*> names, bool all)
    {
        std::lock_guard lock(registry.mutex);
        registry.changed_names.insert(registry.changed_names.end(), names.begin(), names.end());
        registry.reload_all = all;
        // This is set last. The idle test shows that pending names and reload_all do nothing while
        // this flag stays false.
        registry.changed = true;
    }
};

} // namespace

TEST_F(ShaderHotReloadTest, ChangedFileIsRecompiledRelinkedAndAnnounced)
{
    ShaderProgram* changed = make_program("hot/changed.comp", 1);
    ShaderProgram* other = make_program("hot/other.comp", 10);
    ASSERT_EQ(run(changed), 1u);
    // Saving the ids lets the test tell a relink, which produces a new GL program, from no change.
    const uint32_t changed_id = changed->id;
    const uint32_t other_id = other->id;

    // Both files change on disk, but only changed.comp is named. other.comp must keep running its
    // old code (10) even though its file now says 20.
    folder.write("hot/changed.comp", writer_source(2));
    folder.write("hot/other.comp", writer_source(20));
    // Repeated names and a name that is only a prefix of a registered path.
    raise({"hot/changed.comp", "hot/changed.comp", "hot/other.com"}, false);
    engine->gui->reload_changed_shaders(registry);

    // A new id alone could be an empty relink, so the run must also return 2 to prove the edited
    // code runs.
    EXPECT_NE(changed->id, changed_id);
    EXPECT_EQ(run(changed), 2u);
    EXPECT_EQ(other->id, other_id);
    EXPECT_EQ(run(other), 10u);
    EXPECT_FALSE(registry.changed);
    EXPECT_FALSE(registry.reload_all);
    EXPECT_TRUE(registry.reloaded);
    EXPECT_TRUE(registry.changed_names.empty());
    // The reload's notice is expected in the slot last_notification points to, with age 0.
    const int32_t slot = engine->gui->last_notification;
    EXPECT_STREQ(engine->gui->notifications[slot].data(), "Shader Reloaded");
    EXPECT_EQ(engine->gui->notification_ages[slot], 0.0f);
}

TEST_F(ShaderHotReloadTest, ReloadAllRecompilesEveryRegisteredShader)
{
    ShaderProgram* first = make_program("hot/first.comp", 1);
    ShaderProgram* second = make_program("hot/second.comp", 10);
    folder.write("hot/first.comp", writer_source(2));
    folder.write("hot/second.comp", writer_source(20));
    // No names are given, only reload_all, so both files are recompiled.
    raise({}, true);
    engine->gui->reload_changed_shaders(registry);
    EXPECT_EQ(run(first), 2u);
    EXPECT_EQ(run(second), 20u);
    EXPECT_FALSE(registry.reload_all);
    EXPECT_TRUE(registry.reloaded);
}

TEST_F(ShaderHotReloadTest, NothingHappensUntilTheChangedFlagIsRaised)
{
    ShaderProgram* program = make_program("hot/idle.comp", 1);
    // The file is edited and names and reload_all are set, but changed is never raised.
    folder.write("hot/idle.comp", writer_source(2));
    {
        std::lock_guard lock(registry.mutex);
        registry.changed_names.push_back("hot/idle.comp");
        registry.reload_all = true;
    }
    // Kept so the test can show that no notification is posted.
    const int32_t last = engine->gui->last_notification;
    engine->gui->reload_changed_shaders(registry);
    EXPECT_EQ(run(program), 1u);
    EXPECT_FALSE(registry.reloaded);
    // The pending name is left in place for a later reload.
    EXPECT_EQ(registry.changed_names.size(), 1u);
    EXPECT_EQ(engine->gui->last_notification, last);
}

TEST_F(ShaderHotReloadTest, BrokenEditKeepsTheWorkingProgram)
{
    ShaderProgram* program = make_program("hot/broken.comp", 1);
    // The new text cannot compile.
    folder.write("hot/broken.comp", "this is not glsl\n");
    raise({"hot/broken.comp"}, false);
    engine->gui->reload_changed_shaders(registry);
    take_gl_errors(); // the driver's report of the failed compile
    // The compute stage is marked invalid, but the program still runs its last good code and
    // returns 1. The reload still counts as done.
    EXPECT_FALSE(program->compute->valid);
    EXPECT_EQ(run(program), 1u);
    EXPECT_TRUE(registry.reloaded);
}
