// Every scene class by name, so the program entry, tests and benchmarks can build any of them. The
// list itself is generated when the project is configured, from the scene headers in this folder.
#pragma once

#include "engine/Vars.h"

#include <span>
#include <string_view>

struct Texture;

struct SceneEntry {
    std::string_view name; // the class name without "Vars"
    Vars* (*make)(Texture* dbg_tex) = nullptr;
};

// Builds a scene with new (scenes are never destroyed) and hands it "dbg tex" when it keeps one.
template <typename Scene>
Vars* make_scene(Texture* dbg_tex)
{
    Scene* scene = new Scene();
    if constexpr (requires { scene->dbg_tex; })
        scene->dbg_tex = dbg_tex;
    return scene;
}

std::span<const SceneEntry> scene_catalog();
// The entry of that name, or null.
const SceneEntry* find_scene(std::string_view name);
