// The shader hot-reload handler of the tools state: recompiles the shaders a producer named in the
// registry (or all of them) and relinks the programs built over them.
#include "engine/sequencer/DebugGui.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"
#include "gl/ShaderRegistry.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

void DebugGui::reload_changed_shaders(ShaderRegistry& registry)
{
    if (!registry.changed.load())
        return;
    const bool all = registry.reload_all.load();
    registry.reloaded = true;
    // The list is taken over under the lock that producers append under, so a name added while
    // shaders compile waits for the next call instead of racing the sort.
    std::vector<std::string> names;
    {
        std::lock_guard lock(registry.mutex);
        registry.changed.exchange(false);
        registry.reload_all.exchange(false);
        names.swap(registry.changed_names);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    std::span<Shader* const> shaders(registry.shaders.items, static_cast<size_t>(registry.shaders.count));
    if (all) {
        for (Shader* shader : shaders)
            shader->reload();
        for (int32_t i = 0; i < registry.programs.count; ++i)
            registry.programs.items[i]->link();
    } else {
        std::vector<ShaderProgram*> relink;
        for (const std::string& name : names)
            for (Shader* shader : shaders)
                if (shader->path == name) {
                    shader->reload();
                    relink.insert(relink.end(), shader->users.begin(), shader->users.end());
                }
        for (ShaderProgram* program : relink)
            program->link();
    }
    notify("Shader Reloaded");
}
