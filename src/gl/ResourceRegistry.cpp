/*
 * Maps resource values back to their objects through file-static state. `next_resource_value` puts
 * a kind tag above bit 48 and a running serial below it, and `resource_value_kind` reads the tag
 * back. Buffers are kept in a hash map keyed by `gpu_address`, and textures in a fixed array
 * indexed by table slot. Lookups only see what earlier register calls stored.
 */
#include "gl/ResourceRegistry.h"

#include "gl/GpuBuffer.h"
#include "gl/Texture.h"

#include <array>
#include <unordered_map>

namespace {

constexpr int tag_shift = 48;
constexpr uint64_t serial_mask = (uint64_t{1} << tag_shift) - 1;

uint64_t next_serial = 1;
std::unordered_map<uint64_t, GpuBuffer*> buffers_by_address;
std::array<Texture*, TextureHandleTable::slot_count> textures_by_slot{};

} // namespace

uint64_t next_resource_value(ResourceKind kind)
{
    // The serial is cut to its low 48 bits so it cannot spill into the tag bits.
    return (static_cast<uint64_t>(kind) << tag_shift) | (next_serial++ & serial_mask);
}

ResourceKind resource_value_kind(uint64_t value)
{
    return static_cast<ResourceKind>(value >> tag_shift);
}

void register_buffer(GpuBuffer* buffer)
{
    buffers_by_address[buffer->gpu_address] = buffer;
}

void unregister_buffer(const GpuBuffer* buffer)
{
    auto found = buffers_by_address.find(buffer->gpu_address);
    // Erases only if the entry still points at this buffer, so a buffer registered later under the
    // same address stays mapped.
    if (found != buffers_by_address.end() && found->second == buffer)
        buffers_by_address.erase(found);
}

GpuBuffer* buffer_from_address(uint64_t address)
{
    auto found = buffers_by_address.find(address);
    return found == buffers_by_address.end() ? nullptr : found->second;
}

void register_texture_slot(int32_t slot, Texture* texture)
{
    // Slots outside the table are ignored.
    if (slot >= 0 && slot < TextureHandleTable::slot_count)
        textures_by_slot[static_cast<size_t>(slot)] = texture;
}

Texture* texture_from_slot(int32_t slot)
{
    if (slot < 0 || slot >= TextureHandleTable::slot_count)
        return nullptr;
    return textures_by_slot[static_cast<size_t>(slot)];
}
