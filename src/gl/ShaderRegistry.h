// The engine-wide list of shaders and programs that the shader hot-reload handler works on, with
// the flags that drive it: a producer (possibly on another thread) adds changed paths and raises
// `changed` under `mutex`; the handler reloads, relinks and sets `reloaded`, which the end of frame
// clears. It also lists the programs whose last link did not succeed, so that whoever draws with them
// can tell. Made once by the engine at start-up and never destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct Shader;
struct ShaderProgram;

struct ShaderRegistry {
    static constexpr int32_t capacity = 100;

    struct ShaderList {
        int32_t count = 0;
        Shader* items[capacity] = {};
    };
    struct ProgramList {
        int32_t count = 0;
        ShaderProgram* items[capacity] = {};
    };

    ShaderList shaders;
    ProgramList programs;
    std::mutex mutex;
    std::vector<std::string> changed_names; // shader paths to reload
    std::atomic<bool> changed = false;
    std::atomic<bool> reload_all = false; // with `changed`: reload every registered shader
    bool reloaded = false;                // a reload happened this frame
    // Programs whose last link was refused (a stage is not valid) or failed, in the order they
    // failed; a program leaves the list when it links or is deleted.
    std::vector<const ShaderProgram*> failed_programs;
};
