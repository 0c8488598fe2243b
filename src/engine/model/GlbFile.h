#pragma once
// The container of a binary glTF (".glb") file: a 12-byte header ("glTF", version, total length),
// then chunks, each a length, a type and that many bytes. assimp sizes its buffers from these
// lengths before reading, so a file whose lengths run past its end is refused before it gets there.

#include <cstdint>
#include <span>
#include <string>

// Why the container is unsound, or empty when it is sound or the bytes are not binary glTF at all.
std::string glb_container_error(std::span<const uint8_t> bytes);

// The same for the file at `path`; empty when it cannot be read (the importer reports that).
std::string glb_file_error(const std::string& path);
