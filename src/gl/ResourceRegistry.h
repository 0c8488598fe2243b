// Stand-in for bindless handles and buffer addresses, which the drivers we run on lack: every buffer
// address and texture or image handle is a unique, non-zero value that never repeats in the process
// (a kind tag in the high bits, a serial number below), and this registry maps such values back to
// their objects. Buffers register while they exist; textures by their handle-table slot.
// Main thread only.
#pragma once

#include <cstdint>

struct GpuBuffer;
struct Texture;

enum class ResourceKind : uint64_t { buffer_address = 0xB0F, texture_handle = 0x7E4, image_handle = 0x1A6 };

// A fresh value of the kind; never 0, never all ones, never handed out twice.
uint64_t next_resource_value(ResourceKind kind);
// The kind tag a value carries (garbage for values this registry did not make).
ResourceKind resource_value_kind(uint64_t value);

void register_buffer(GpuBuffer* buffer);
void unregister_buffer(const GpuBuffer* buffer);
// The live buffer whose `gpu_address` is `address`, else null.
GpuBuffer* buffer_from_address(uint64_t address);

// Records the texture that holds handle-table slot `slot` (0 to 255).
void register_texture_slot(int32_t slot, Texture* texture);
// The texture that last took table slot `slot`, else null (also for slots outside the table).
Texture* texture_from_slot(int32_t slot);
