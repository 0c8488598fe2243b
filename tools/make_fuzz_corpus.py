#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/: small valid files, made by
the asset tools where one exists, otherwise the smallest committed assets and test files.

Run from the repository root: /usr/bin/python3 tools/make_fuzz_corpus.py
"""
import base64
import json
import os
import shutil
import struct
import sys
import zlib

import numpy as np

sys.path.insert(0, os.path.dirname(__file__))
import make_hdri  # noqa: E402
import make_luts  # noqa: E402
import make_media  # noqa: E402

OUT = os.path.join("fuzz", "corpus")


def folder(name):
    path = os.path.join(OUT, name)
    os.makedirs(path, exist_ok=True)
    return path


def copy(target, *sources):
    for source in sources:
        shutil.copy(source, folder(target))


def png_bytes(width, height, channels, row_filter):
    """A plain 8-bit RGB or RGBA PNG whose rows all use `row_filter` (the bytes after it are a pattern,
    not filtered pixels: any bytes make a valid row)."""
    rows = b"".join(bytes([row_filter]) + bytes((x * 7 + y * 13) % 256 for x in range(width * channels))
                    for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2 if channels == 3 else 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
            chunk(b"IEND", b""))


def write_png(path, width, height, channels, row_filter):
    with open(path, "wb") as f:
        f.write(png_bytes(width, height, channels, row_filter))


def font_table(tag, data):
    return tag, data + b"\0" * (-len(data) % 4)


def cmap_format4(codes):
    """A Unicode cmap mapping each code to glyphs 1, 2, ... in order."""
    ends = list(codes) + [0xFFFF]
    starts = list(codes) + [0xFFFF]
    deltas = [(i + 1 - c) & 0xFFFF for i, c in enumerate(codes)] + [1]
    segs = len(ends)
    search = 2 ** (segs.bit_length() - 1) * 2
    body = struct.pack(">HHHH", segs * 2, search, (search // 2).bit_length() - 1, segs * 2 - search)
    body += struct.pack(f">{segs}H", *ends) + b"\0\0" + struct.pack(f">{segs}H", *starts)
    body += struct.pack(f">{segs}H", *deltas) + struct.pack(f">{segs}H", *([0] * segs))
    sub = struct.pack(">HHH", 4, 6 + len(body), 0) + body
    return struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub


def gpos_pair_kerning():
    """A GPOS table with two pair-adjustment lookups: 'A' then 'V' by glyph pair (-200), and 'V' then
    'A' by glyph classes (-120), with both coverage and both class definition formats."""
    pair_by_glyph = struct.pack(">HHHHHH", 1, 12, 4, 0, 1, 18)
    pair_by_glyph += struct.pack(">HHH", 1, 1, 1)  # coverage: glyph 1
    pair_by_glyph += struct.pack(">HHh", 1, 2, -200)  # pair set: glyph 2
    pair_by_class = struct.pack(">HHHHHHHH", 2, 24, 4, 0, 34, 42, 2, 2)
    pair_by_class += struct.pack(">hhhh", 0, 0, 0, -120)  # class 1 then class 1
    pair_by_class += struct.pack(">HHHHH", 2, 1, 2, 2, 0)  # coverage: glyphs 2 to 2
    pair_by_class += struct.pack(">HHHH", 1, 2, 1, 1)  # first classes: glyph 2 is class 1
    pair_by_class += struct.pack(">HHHHH", 2, 1, 1, 1, 1)  # second classes: glyph 1 is class 1
    lookup_list = struct.pack(">HHH", 2, 6, 14)
    lookups = struct.pack(">HHHH", 2, 0, 1, 16) + struct.pack(">HHHH", 2, 0, 1, 32)
    return struct.pack(">HHHHH", 1, 0, 0, 0, 10) + lookup_list + lookups + pair_by_glyph + pair_by_class


def write_font(path, kerning):
    """A TrueType font with empty outlines for 'A' and 'V', their advances and the given kerning
    table (tag and bytes)."""
    glyphs = 3
    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x10000, 0x10000, 0, 0x5F0F3CF5, 0, 2048, 0, 0,
                       0, -400, 1200, 1600, 0, 8, 2, 0, 0)
    hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x10000, 1600, -400, 0, 1200, 0, 0, 1200, 1, 0, 0,
                       0, 0, 0, 0, 0, glyphs)
    tables = sorted([
        font_table(b"cmap", cmap_format4([ord("A"), ord("V")])),
        font_table(b"glyf", b""),
        font_table(b"head", head),
        font_table(b"hhea", hhea),
        font_table(b"hmtx", struct.pack(">" + "Hh" * glyphs, *([1200, 0] * glyphs))),
        font_table(*kerning),
        font_table(b"loca", struct.pack(f">{glyphs + 1}H", *([0] * (glyphs + 1)))),
        font_table(b"maxp", struct.pack(">IH", 0x5000, glyphs)),
    ])
    offset = 12 + 16 * len(tables)
    directory = struct.pack(">IHHHH", 0x10000, len(tables), 128, 3, len(tables) * 16 - 128)
    body = b""
    for tag, data in tables:
        directory += tag + struct.pack(">III", 0, offset + len(body), len(data))
        body += data
    with open(path, "wb") as f:
        f.write(directory + body)


def write_atlas_subset(source, path, codes):
    """The atlas description `source` cut down to the glyphs of `codes` and their kerning pairs: the
    same structure in a few hundred bytes, which the fuzzer mutates far faster than the whole set."""
    with open(source) as f:
        atlas = json.load(f)
    atlas["glyphs"] = [g for g in atlas["glyphs"] if g["unicode"] in codes]
    atlas["kerning"] = [k for k in atlas["kerning"] if k["unicode1"] in codes and k["unicode2"] in codes]
    with open(path, "w") as f:
        json.dump(atlas, f, separators=(",", ":"))


def write_compact_json(source, path):
    """The JSON file `source` without its indentation: a quarter of the bytes for the fuzzer to mutate."""
    with open(source) as f:
        document = json.load(f)
    with open(path, "w") as f:
        json.dump(document, f, separators=(",", ":"))


def glb_chunks(data):
    """The scene JSON (parsed) and the binary chunk of a binary glTF file."""
    json_length = struct.unpack_from("<I", data, 12)[0]
    scene = json.loads(data[20:20 + json_length].rstrip(b" \0"))
    binary_at = 20 + json_length + (-json_length % 4)
    binary_length = struct.unpack_from("<I", data, binary_at)[0]
    return scene, data[binary_at + 8:binary_at + 8 + binary_length]


def glb_of(scene, binary):
    """A binary glTF file of `scene` (a dict, or its JSON text as bytes) and `binary`; with `binary`
    None, a file without a binary chunk."""
    text = scene if isinstance(scene, bytes) else json.dumps(scene, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    chunk = b""
    if binary is not None:
        binary += b"\0" * (-len(binary) % 4)
        chunk = struct.pack("<I", len(binary)) + b"BIN\0" + binary
    header = b"glTF" + struct.pack("<II", 2, 12 + 8 + len(text) + len(chunk))
    return header + struct.pack("<I", len(text)) + b"JSON" + text + chunk


def write_views_in_second_buffer(source, data_uri_path, file_path):
    """`source` with every buffer view moved to a second buffer holding its binary chunk's bytes: once
    as a data URI, once as a file beside the model. The model target writes its input as "model.glb"
    and nothing beside it, so there the second buffer is that file itself, its views moved by where
    the chunk lies in it."""
    with open(source, "rb") as f:
        scene, binary = glb_chunks(f.read())

    def moved(uri, length, shift):
        copy = json.loads(json.dumps(scene))
        copy["buffers"].append({"byteLength": length, "uri": uri})
        for view in copy["bufferViews"]:
            view["buffer"] = 1
            view["byteOffset"] = view.get("byteOffset", 0) + shift
        return copy

    uri = "data:application/octet-stream;base64," + base64.b64encode(binary).decode()
    with open(data_uri_path, "wb") as f:
        f.write(glb_of(moved(uri, len(binary), 0), binary))
    # The chunk's place and the file's length depend on the scene's length, which depends on both.
    shift, length = 0, 0
    while True:
        data = glb_of(moved("model.glb", length, shift), binary)
        chunk_at = len(data) - len(binary) - (-len(binary) % 4)
        if (chunk_at, len(data)) == (shift, length):
            break
        shift, length = chunk_at, len(data)
    with open(file_path, "wb") as f:
        f.write(data)


def write_uri_with_parsed_mark(source, path):
    """`source` with its views moved to a second buffer, listed first, whose URI begins with the byte
    the importer marks a data URI it has taken apart with: it read the data from before the string."""
    with open(source, "rb") as f:
        scene, binary = glb_chunks(f.read())
    buffers = scene.pop("buffers") + [{"byteLength": 72, "uri": "\x10\x05\x00\x00\x80AAAA"}]
    for view in scene["bufferViews"]:
        view["buffer"] = 1
    with open(path, "wb") as f:
        f.write(glb_of({"buffers": buffers, **scene}, binary))


def write_binary_chunk_after_unaligned_scene(source, path):
    """`source` with its scene one byte past a multiple of four long, after which the importer looks
    for the binary chunk three bytes on, and three bytes there that a walk without that step reads as
    the start of a chunk ending where the real one ends: such a walk checks the indices three bytes
    early. The line loop's indices then lie past its vertices for the importer only."""
    with open(source, "rb") as f:
        data = f.read()
    scene_length = struct.unpack_from("<I", data, 12)[0]
    text = data[20:20 + scene_length].rstrip(b" ")
    text += b" " * ((1 - len(text)) % 4)
    _, binary = glb_chunks(data)
    # The indices lie 128 bytes into the chunk; the third mesh's start 36 bytes later. Each index the
    # importer reads is a vertex number times 256, whose second byte the early walk reads as its next
    # index; the texture coordinate before them is zeroed so that its first index reads as 0.
    binary = bytearray(binary + b"\0" * (512 - len(binary)))
    binary[125:200] = bytes(75)
    for i, vertex in enumerate([2, 0, 1, 2, 0, 2, 3, 0, 3]):
        binary[164 + 4 * i + 1] = vertex
    shadow_length = len(binary) + 3
    out = b"glTF" + struct.pack("<II", 2, 12 + 8 + len(text) + 3 + 8 + len(binary))
    out += struct.pack("<I", len(text)) + b"JSON" + text + struct.pack("<I", shadow_length)[:3]
    out += struct.pack("<I", len(binary)) + b"BIN\0" + bytes(binary)
    assert struct.pack("<I", shadow_length)[3] == out[20 + len(text) + 3]
    with open(path, "wb") as f:
        f.write(out)


def write_sparse_positions(source, path, sparse):
    """`source` with its first accessor (the first mesh's positions) made sparse as given."""
    with open(source, "rb") as f:
        scene, binary = glb_chunks(f.read())
    scene["accessors"][0]["sparse"] = sparse
    with open(path, "wb") as f:
        f.write(glb_of(scene, binary))


def write_small_mesh(path, indices, component=5125, mode=2, index_view=None, index_accessor=None, patch=None,
                     position_view=None, position_accessor=None, primitive=None, scene=None, buffers=()):
    """A binary glTF of one primitive over three vertices (view 0) with `indices` of the given
    component type packed in view 1, the views, accessors, primitive and scene given extra members
    (None removes one), and `buffers` after the binary chunk. With
    `patch` (position, value), a sparse patch of the indices in views 2 and 3."""
    width = {5121: "<B", 5123: "<H", 5125: "<I"}[component]
    binary = b"".join(struct.pack("<fff", v, 2 * v, 3) for v in range(3))
    views = [{"buffer": 0, "byteLength": len(binary), **(position_view or {})}]
    packed = b"".join(struct.pack(width, i) for i in indices) + bytes(8)
    views.append({"buffer": 0, "byteOffset": len(binary), "byteLength": len(packed), **(index_view or {})})
    binary += packed
    accessors = [{"type": "VEC3", "componentType": 5126, "count": 3, "bufferView": 0, **(position_accessor or {})},
                 {"type": "SCALAR", "componentType": component, "count": len(indices), "bufferView": 1,
                  **(index_accessor or {})}]
    accessors[1] = {k: v for k, v in accessors[1].items() if v is not None}
    if patch:
        views.append({"buffer": 0, "byteOffset": len(binary), "byteLength": 4})
        views.append({"buffer": 0, "byteOffset": len(binary) + 4, "byteLength": 4})
        binary += struct.pack("<I", patch[0]) + struct.pack(width, patch[1]).ljust(4, b"\0")
        accessors[1]["sparse"] = {"count": 1, "indices": {"bufferView": 2, "componentType": 5125},
                                  "values": {"bufferView": 3}}
    document = {"asset": {"version": "2.0"}, "accessors": accessors, "bufferViews": views,
                "buffers": [{"byteLength": len(binary)}, *buffers],
                "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "mode": mode, **(primitive or {})}]}],
                "nodes": [{"mesh": 0}], "scenes": [{"nodes": [0]}], "scene": 0, **(scene or {})}
    with open(path, "wb") as f:
        f.write(glb_of(document, binary))


def triangle():
    """The scene (a dict) and binary chunk of one triangle: three float positions in view 0 (accessor
    0) and three 32-bit indices in view 1 (accessor 1), on a node of the shown scene."""
    binary = b"".join(struct.pack("<fff", v, 2 * v, 3) for v in range(3)) + struct.pack("<3I", 0, 1, 2)
    document = {"asset": {"version": "2.0"},
                "accessors": [{"type": "VEC3", "componentType": 5126, "count": 3, "bufferView": 0},
                              {"type": "SCALAR", "componentType": 5125, "count": 3, "bufferView": 1}],
                "bufferViews": [{"buffer": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 12}],
                "buffers": [{"byteLength": len(binary)}],
                "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "mode": 4}]}],
                "nodes": [{"mesh": 0}], "scenes": [{"nodes": [0]}], "scene": 0}
    return document, binary


def zeros(type_, count, component=5126):
    """An accessor without a view: its elements read as zeros, so a large count costs no bytes."""
    return {"type": type_, "componentType": component, "count": count}


def write_crafted_models(model, large):
    """One file per kind of crafted model that once crashed or swamped the importer when the original
    reached it, through fields the loader now drops or checks, and per kind of valid file a former
    check refused. Large counts come from accessors without a view; nesting and long lists cannot
    be written shorter than they are, and the files that hold them go to `large`, beside the corpus: as
    seeds they would have the fuzzer try every input at their length."""
    def write(name, document, binary, folder=model):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(glb_of(document, binary))

    def add(document, key, *entries):
        """Appends `entries` to the root list `key`; the index of the first."""
        listed = document.setdefault(key, [])
        listed.extend(entries)
        return len(listed) - len(entries)

    def primitive(document):
        return document["meshes"][0]["primitives"][0]

    # Morph targets, which the loader drops with the keys and accessors they name.
    for name, target in (("morph_target_key_with_suffix", {"POSITION_1": 0}),
                         ("morph_target_accessor_minus_one", {"POSITION": -1}),
                         ("morph_target_of_100_million_elements", None)):
        document, binary = triangle()
        if target is None:
            target = {"POSITION": add(document, "accessors", zeros("VEC3", 100_000_000))}
        primitive(document)["targets"] = [target]
        document["meshes"][0]["weights"] = [0.5]
        write(name, document, binary)

    # Skins over a skinned mesh's joints and weights, with too few inverse bind matrices or none.
    for name, joints, matrices in (("skin_without_inverse_bind_matrices", [0], None),
                                   ("skin_of_100000_joints_with_one_matrix", [0] * 100_000, 1),
                                   ("skin_with_fewer_matrices_than_joints", [0, 1, 2, 3], 2)):
        document, binary = triangle()
        primitive(document)["attributes"].update(
            JOINTS_0=add(document, "accessors", zeros("VEC4", 3, 5121)),
            WEIGHTS_0=add(document, "accessors", zeros("VEC4", 3)))
        skin = {"joints": joints}
        if matrices:
            skin["inverseBindMatrices"] = add(document, "accessors", zeros("MAT4", matrices))
        document["skins"] = [skin]
        document["nodes"] = [{"mesh": 0, "skin": 0, "children": [1, 2, 3]}, {}, {}, {}]
        write(name, document, binary, large if len(joints) > 1000 else model)

    # Animations whose samplers or channels do not fit what they drive.
    for name, path, node, interpolation, keys, values in (
            ("weights_sampler_without_keyframes", "weights", 0, "LINEAR", 0, 0),
            ("channel_to_missing_node", "translation", 99, "LINEAR", 2, 2),
            ("cubic_spline_outputs_too_short", "translation", 0, "CUBICSPLINE", 4, 4),
            # 2^29 keyframes of a 32-byte morph key each: 16 GiB before a value is read.
            ("weights_sampler_of_16_gib", "weights", 0, "LINEAR", 1 << 29, 1 << 29)):
        document, binary = triangle()
        primitive(document)["targets"] = [{"POSITION": 0}]
        document["meshes"][0]["weights"] = [0.0]
        times = add(document, "accessors", zeros("SCALAR", keys))
        outputs = add(document, "accessors", zeros("SCALAR" if path == "weights" else "VEC3", values))
        document["animations"] = [{"channels": [{"sampler": 0, "target": {"node": node, "path": path}}],
                                   "samplers": [{"input": times, "output": outputs, "interpolation": interpolation}]}]
        write(name, document, binary)

    # A base-colour texture with a transform of the wrong shape.
    picture = png_bytes(1, 1, 3, 0)
    for name, transform in (("texture_transform_empty_offset", {"offset": []}),
                            ("texture_transform_scale_of_one_number", {"scale": [2]}),
                            ("texture_transform_of_strings", {"offset": "0 0", "rotation": "1", "scale": "2 2"})):
        document, binary = triangle()
        view = add(document, "bufferViews", {"buffer": 0, "byteOffset": len(binary), "byteLength": len(picture)})
        binary += picture
        document["buffers"][0]["byteLength"] = len(binary)
        document["images"] = [{"bufferView": view, "mimeType": "image/png"}]
        document["textures"] = [{"source": 0}]
        document["materials"] = [{"pbrMetallicRoughness": {"baseColorTexture": {
            "index": 0, "extensions": {"KHR_texture_transform": transform}}}}]
        primitive(document).update(material=0)
        primitive(document)["attributes"]["TEXCOORD_0"] = add(document, "accessors", zeros("VEC2", 3))
        document["extensionsUsed"] = ["KHR_texture_transform"]
        write(name, document, binary)

    # Depth: nesting the importer's parser recursed into, and a chain of nodes it walked recursively.
    document, binary = triangle()
    document["extras"] = "nested"
    depth = 200_000
    text = json.dumps(document, separators=(",", ":")).replace('"nested"', "[" * depth + "]" * depth)
    write("extras_nested_200000_deep", text.encode(), binary, large)
    document, binary = triangle()
    document["nodes"] = [{"children": [n + 1]} for n in range(49_999)] + [{"mesh": 0}]
    write("chain_of_50000_nodes", document, binary, large)

    # A NUL after the type's name: on the positions, and on an attribute the engine does not read.
    document, binary = triangle()
    document["accessors"][0]["type"] = "VEC3\0"
    write("positions_type_with_nul", document, binary)
    document, binary = triangle()
    primitive(document)["attributes"]["TEXCOORD_1"] = add(document, "accessors", zeros("VEC2\0", 3))
    write("unread_attribute_type_with_nul", document, binary)

    # Index accessors of more than one component: elements of 8 and of 6 bytes.
    for name, type_, component, count in (("index_accessor_of_type_vec2", "VEC2", 5125, 1),
                                          ("index_accessor_of_type_vec3", "VEC3", 5123, 2)):
        document, binary = triangle()
        document["accessors"][1].update(type=type_, componentType=component, count=count)
        write(name, document, binary)

    # Indexed primitives too short for their mode.
    for name, mode, count in (("line_strip_of_one_index", 3, 1), ("triangle_fan_of_two_indices", 6, 2)):
        document, binary = triangle()
        document["accessors"][1]["count"] = count
        primitive(document)["mode"] = mode
        write(name, document, binary)

    # A view at the largest offset there is, on a buffer that is not there or is not an object.
    for name, buffers in (("view_at_largest_offset_without_buffers", None),
                          ("view_at_largest_offset_on_buffer_not_an_object", [48])):
        document, binary = triangle()
        document["bufferViews"][0]["byteOffset"] = 2 ** 64 - 1
        if buffers is None:
            del document["buffers"]
        else:
            document["buffers"] = buffers
        write(name, document, binary)

    # Amplification: few bytes that ask for a great many vertices, node paths or indices.
    document, binary = triangle()
    document["accessors"][0] = {**zeros("VEC3", 30_000_000), "sparse": {
        "count": 1, "indices": {"bufferView": 1, "componentType": 5125}, "values": {"bufferView": 0}}}
    write("sparse_positions_of_30_million_without_view", document, binary)
    document, binary = triangle()
    levels = 22
    document["nodes"] = [{"children": [n + 1, n + 1]} for n in range(levels)] + [{"mesh": 0}]
    write("nodes_with_each_child_twice_22_deep", document, binary)
    document, binary = triangle()
    document["accessors"][1] = zeros("SCALAR", 1 << 20, 5125)
    document["meshes"][0]["primitives"] = [{"attributes": {"POSITION": 0}, "indices": 1, "mode": 0}] * 100
    write("hundred_primitives_sharing_a_million_indices", document, binary)
    # Within the index limit, a strip makes three times the faces a triangle list of its indices does,
    # and the importer holds each face apart.
    document, binary = triangle()
    document["accessors"][1] = zeros("SCALAR", 12_000_000, 5125)
    document["meshes"][0]["primitives"][0]["mode"] = 5
    write("strip_of_12_million_indices", document, binary)
    # A header stating the longest file there is: the whole file was read before it was checked.
    with open(os.path.join(model, "header_stating_4_gib"), "wb") as f:
        f.write(b"glTF" + struct.pack("<II", 2, 0xfffffff0))

    # Counts whose sum, or product with their components or stride, passes 2^64, where the wrapped
    # value once sized the copy: positions of (2^64 + 2) / 3, whose floats came to 2 and bytes to 8,
    # beside a primitive bringing the vertices to 3; indices of 2^63 + 1 used twice, summing to 2;
    # positions of 2^60 + 1 whose span by a stride of 16 wraps; sparse counts near 2^64.
    third = (2 ** 64 + 2) // 3
    document, binary = triangle()
    document["accessors"][0]["count"] = third
    second = add(document, "accessors", zeros("VEC3", 2 ** 64 - third + 3))
    document["meshes"][0]["primitives"] = [{"attributes": {"POSITION": 0}, "mode": 0},
                                           {"attributes": {"POSITION": second}, "mode": 0}]
    write("vertex_sum_that_wraps", document, binary)
    document, binary = triangle()
    document["accessors"][1]["count"] = 2 ** 63 + 1
    document["meshes"][0]["primitives"] = [{"attributes": {"POSITION": 0}, "indices": 1, "mode": 0}] * 2
    write("index_sum_that_wraps", document, binary)
    document, binary = triangle()
    document["bufferViews"][0]["byteStride"] = 16
    document["accessors"][0]["count"] = 2 ** 60 + 1
    second = add(document, "accessors", zeros("VEC3", 2 ** 64 - (2 ** 60 + 1) + 3))
    document["meshes"][0]["primitives"] = [{"attributes": {"POSITION": 0}, "mode": 0},
                                           {"attributes": {"POSITION": second}, "mode": 0}]
    write("count_that_wraps_by_its_stride", document, binary)
    sparse = {"count": 2 ** 64 - 1, "indices": {"bufferView": 1, "componentType": 5125}, "values": {"bufferView": 0}}
    document, binary = triangle()
    document["accessors"][0]["sparse"] = sparse
    write("sparse_count_near_2_64", document, binary)
    document, binary = triangle()
    document["accessors"][0] = {**zeros("VEC3", 2 ** 64 - 1), "sparse": sparse}
    second = add(document, "accessors", zeros("VEC3", 4))
    document["meshes"][0]["primitives"] = [{"attributes": {"POSITION": 0}, "mode": 0},
                                           {"attributes": {"POSITION": second}, "mode": 0}]
    write("sparse_count_near_2_64_on_as_many_positions", document, binary)

    # A node with a matrix and a translation, of which an importer keeps one.
    document, binary = triangle()
    document["nodes"][0].update(matrix=[1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1], translation=[1, 2, 3])
    write("node_with_matrix_and_translation", document, binary)

    # Valid files a former check refused.
    document, binary = triangle()
    document["buffers"][0]["uri"] = "data:application/octet-stream;base64," + base64.b64encode(binary).decode()
    write("data_uri_buffer_without_binary_chunk", document, None)
    document, binary = triangle()
    document["buffers"][0]["uri"] = "DATA:application/octet-stream;BASE64," + base64.b64encode(binary).decode()
    write("data_uri_buffer_in_upper_case", document, None)
    for name, uri in (("side_file_named_with_dot_part", "./indices.bin"),
                      ("side_file_name_percent_encoded", "my%20indices.bin")):
        document, binary = triangle()
        document["buffers"] = [{"byteLength": 36}, {"byteLength": 12, "uri": uri}]
        document["bufferViews"][1] = {"buffer": 1, "byteLength": 12}
        write(name, document, binary[:36])
    document, binary = triangle()
    document["asset"].update(copyright="data: mimeType image/png, all rights kept",
                             extras={"mimeType": "image/png", "uri": "data:image/png;base64,"})
    document["nodes"][0].update(name="data:hello", extras={"mimeType": "text/plain"})
    write("data_strings_and_media_type_keys", document, binary)
    document, binary = triangle()
    view = add(document, "bufferViews", {"buffer": 0, "byteOffset": len(binary), "byteLength": 12})
    binary += struct.pack("<6H", 0, 0, 65535, 0, 0, 65535)
    document["buffers"][0]["byteLength"] = len(binary)
    primitive(document)["attributes"]["TEXCOORD_0"] = add(
        document, "accessors", {"type": "VEC2", "componentType": 5123, "normalized": True, "count": 3,
                                "bufferView": view})
    write("normalized_16_bit_texture_coordinates", document, binary)
    # Quantized positions: normalized 16-bit on an 8-byte stride, plain 8-bit on a 4-byte one.
    document, binary = triangle()
    shorts = add(document, "bufferViews", {"buffer": 0, "byteOffset": len(binary), "byteLength": 24, "byteStride": 8})
    binary += b"".join(struct.pack("<3hxx", v * 16000, -v * 8000, 32767) for v in range(3))
    bytes_ = add(document, "bufferViews", {"buffer": 0, "byteOffset": len(binary), "byteLength": 12, "byteStride": 4})
    binary += b"".join(struct.pack("<3Bx", v, 2 * v, 3) for v in range(3))
    document["buffers"][0]["byteLength"] = len(binary)
    quantized = [add(document, "accessors", {"type": "VEC3", "componentType": 5122, "normalized": True, "count": 3,
                                             "bufferView": shorts}),
                 add(document, "accessors", {"type": "VEC3", "componentType": 5121, "count": 3, "bufferView": bytes_})]
    document["meshes"][0]["primitives"] = [{"attributes": {"POSITION": a}, "indices": 1, "mode": 4} for a in quantized]
    document["extensionsUsed"] = document["extensionsRequired"] = ["KHR_mesh_quantization"]
    write("quantized_positions", document, binary)

    # Valid files whose normal form the writer changes, which must still decode to the same model: a
    # light several nodes place, a name with a lone surrogate escape (its bytes once made a normal form
    # the loader refused), a base colour that is no PNG or JPEG, a textured material on a primitive
    # without texture coordinates, and a scene without roots.
    document, binary = triangle()
    document["extensionsUsed"] = ["KHR_lights_punctual"]
    document["extensions"] = {"KHR_lights_punctual": {"lights": [{"type": "point"}, {"type": "spot", "spot": {}}]}}
    document["nodes"] = [{"mesh": 0, "children": [1, 2]}] + [
        {"name": f"lamp {n}", "translation": [n, 0, 0], "extensions": {"KHR_lights_punctual": {"light": 0}}}
        for n in range(1, 4)]
    document["scenes"][0]["nodes"] = [0, 3]
    write("light_placed_by_three_nodes", document, binary)
    document, binary = triangle()
    document["nodes"][0]["name"] = "lamp \udc00 post"
    document["meshes"][0]["name"] = "\udfff"
    write("names_with_lone_surrogates", document, binary)
    gif = b"GIF89a\x01\x00\x01\x00\x00\x00\x00;"
    for name, picture, media_type, texcoords in (
            ("base_colour_neither_png_nor_jpeg", gif, "image/gif", True),
            ("base_colour_without_texture_coordinates", picture, "image/png", False)):
        document, binary = triangle()
        view = add(document, "bufferViews", {"buffer": 0, "byteOffset": len(binary), "byteLength": len(picture)})
        binary += picture
        document["buffers"][0]["byteLength"] = len(binary)
        document["images"] = [{"bufferView": view, "mimeType": media_type}]
        document["textures"] = [{"source": 0}]
        document["materials"] = [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}]
        primitive(document).update(material=0)
        if texcoords:
            primitive(document)["attributes"]["TEXCOORD_0"] = add(document, "accessors", zeros("VEC2", 3))
        write(name, document, binary)
    document, binary = triangle()
    document["scenes"][0]["nodes"] = []
    write("scene_without_roots", document, binary)

    # Bytes many entries share, which were copied once per entry: 3,000 buffers that each name the
    # model file itself (the name the model target and the crafted-file test give it), each read by a
    # primitive of its own; and 1,000 images on one 900 KB view.
    count, length = 3000, 1_000_000
    positions = b"".join(struct.pack("<fff", v, 2 * v, 3) for v in range(3))
    shift = 0
    while True:
        document = {"asset": {"version": "2.0"},
                    "accessors": [{"type": "VEC3", "componentType": 5126, "count": 3, "bufferView": i}
                                  for i in range(count)],
                    "bufferViews": [{"buffer": i, "byteOffset": shift, "byteLength": 36} for i in range(count)],
                    "buffers": [{"byteLength": length, "uri": "model.glb"}] * count,
                    "meshes": [{"primitives": [{"attributes": {"POSITION": i}, "mode": 4} for i in range(count)]}],
                    "nodes": [{"mesh": 0}], "scenes": [{"nodes": [0]}], "scene": 0}
        text = json.dumps(document, separators=(",", ":")).encode()
        chunk_at = 12 + 8 + len(text) + (-len(text) % 4) + 8
        if chunk_at == shift:
            break
        shift = chunk_at
    write("buffers_naming_the_model_file_3000_times", text, positions + bytes(length - chunk_at - len(positions)),
          large)
    document, binary = triangle()
    view = add(document, "bufferViews", {"buffer": 0, "byteOffset": len(binary), "byteLength": 900 * 1024})
    binary += bytes(900 * 1024)
    document["buffers"][0]["byteLength"] = len(binary)
    document["images"] = [{"bufferView": view, "mimeType": "image/png"}] * 1000
    write("thousand_images_on_one_view", document, binary, large)
    # Collider children over a mesh of millions of zero positions and four sparse points: each child
    # once had its own copy of the mesh and its own shape.
    for name, vertices, collider, children in (
            ("twenty_mesh_colliders_over_4_million_vertices", 3_999_999, "_MeshCol", 20),
            ("mesh_collider_over_a_million_vertices", 999_999, "_MeshCol", 1),
            ("eight_triangle_mesh_colliders_over_a_million_vertices", 999_999, "_NonconvMeshCol", 8),
            ("triangle_mesh_collider_over_4_million_vertices", 3_999_999, "_NonconvMeshCol", 1)):
        points = [(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 1)]
        binary = struct.pack("<4I", *range(4)) + b"".join(struct.pack("<3f", *p) for p in points)
        document = {"asset": {"version": "2.0"},
                    "accessors": [{**zeros("VEC3", vertices), "sparse": {
                        "count": 4, "indices": {"bufferView": 0, "componentType": 5125}, "values": {"bufferView": 1}}}],
                    "bufferViews": [{"buffer": 0, "byteLength": 16}, {"buffer": 0, "byteOffset": 16, "byteLength": 48}],
                    "buffers": [{"byteLength": len(binary)}],
                    "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "mode": 4}]}],
                    "nodes": [{"name": "Body", "mesh": 0, "children": list(range(1, children + 1))}] +
                             [{"name": f"{collider}{c}"} for c in range(children)],
                    "scenes": [{"nodes": [0]}], "scene": 0}
        write(name, document, binary)
    # A hull collider over the corners of an octahedron near the largest float: the physics library's
    # hull arithmetic overflows there, and made a hull of mass NaN.
    far = 3e38
    corners = [(far, 0, 0), (-far, 0, 0), (0, far, 0), (0, -far, 0), (0, 0, far), (0, 0, -far)]
    binary = b"".join(struct.pack("<3f", *p) for p in corners)
    document = {"asset": {"version": "2.0"},
                "accessors": [{"type": "VEC3", "componentType": 5126, "count": 6, "bufferView": 0}],
                "bufferViews": [{"buffer": 0, "byteLength": len(binary)}], "buffers": [{"byteLength": len(binary)}],
                "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "mode": 4}]}],
                "nodes": [{"name": "Body", "mesh": 0, "children": [1]}, {"name": "_MeshCol"}],
                "scenes": [{"nodes": [0]}], "scene": 0}
    write("mesh_collider_near_the_largest_float", document, binary)

    # Extensions the loader cannot read, required.
    for name, extension in (("requires_ext_meshopt_compression", "EXT_meshopt_compression"),
                            ("requires_unknown_extension", "EXT_not_made_yet")):
        document, binary = triangle()
        if extension == "EXT_meshopt_compression":
            document["bufferViews"][1]["extensions"] = {extension: {
                "buffer": 0, "byteOffset": 36, "byteLength": 12, "byteStride": 4, "count": 3, "mode": "TRIANGLES"}}
        document["extensionsUsed"] = document["extensionsRequired"] = [extension]
        write(name, document, binary)


BYTE_ORDER_MARK = b"\xef\xbb\xbf"


def write_saved_each_way(target, source, stem):
    """The text file `source` as editors also save it: with CRLF or CR line ends, after a byte-order
    mark, and in UTF-16."""
    with open(source, "rb") as f:
        text = f.read()
    ways = {
        "crlf": text.replace(b"\n", b"\r\n"),
        "cr": text.replace(b"\n", b"\r"),
        "bom_crlf": BYTE_ORDER_MARK + text.replace(b"\n", b"\r\n"),
        "utf16": text.decode("ascii").encode("utf-16"),
    }
    for way, data in ways.items():
        with open(os.path.join(folder(target), f"{stem}_{way}"), "wb") as f:
            f.write(data)


def main():
    for size in (2, 4):
        make_luts.write_cube(os.path.join(folder("lut"), f"warm_{size}.cube"), "Warm", size, make_luts.warm_film)
    write_saved_each_way("lut", os.path.join(folder("lut"), "warm_2.cube"), "warm_2")
    # A size line that promises far more entries than the file holds.
    with open(os.path.join(folder("lut"), "size_256_without_entries"), "wb") as f:
        f.write(b"LUT_3D_SIZE 256\n")
    sky = np.linspace(0.0, 4.0, 8 * 6 * 3).reshape(6, 8, 3)
    make_hdri.write_hdr(os.path.join(folder("hdr"), "ramp_8x6.hdr"), sky)
    wide = np.linspace(0.0, 2.0, 12 * 3 * 3).reshape(3, 12, 3)
    make_hdri.write_hdr(os.path.join(folder("hdr"), "ramp_12x3.hdr"), wide)
    make_media.write_gif(os.path.join(folder("gif"), "frames.gif"))
    # 45 bytes whose 16384 x 16384 canvas would take 4 GiB as the player's float texture.
    with open(os.path.join(folder("gif"), "canvas_16384_square.gif"), "wb") as f:
        f.write(b"GIF89a" + struct.pack("<HHBBB", 16384, 16384, 0x80, 0, 0) + bytes(6) +
                make_media.image(0, 0, 1, 1, [[1]]) + b"\x3B")
    kern = struct.pack(">HHHHHHHHHHHh", 0, 1, 0, 20, 1, 1, 6, 0, 0, 1, 2, -160)
    write_font(os.path.join(folder("font"), "kerned.ttf"), (b"kern", kern))
    gpos = gpos_pair_kerning()
    write_font(os.path.join(folder("font"), "gpos_kerned.ttf"), (b"GPOS", gpos))
    # The second lookup's offset points past the table: the kerning look-up would read outside the file.
    broken = gpos[:14] + struct.pack(">H", 0x4000) + gpos[16:]
    write_font(os.path.join(folder("font"), "gpos_lookup_past_table.ttf"), (b"GPOS", broken))

    copy("level", "src/assets/levels/level1.txt", "src/assets/levels/level2.txt")
    write_saved_each_way("level", "src/assets/levels/level1.txt", "level1")
    write_compact_json("src/assets/timelines/bruh_timeline.json", os.path.join(folder("timeline"), "bruh_timeline.json"))
    copy("image", "src/assets/images/blue_noise_64_64_RGBA.png")
    write_png(os.path.join(folder("image"), "plain_rgb_paeth.png"), 7, 5, 3, 4)
    write_png(os.path.join(folder("image"), "plain_rgba_sub.png"), 6, 4, 4, 1)
    three_meshes = "tests/data/models/three_meshes.glb"
    copy("model", "tests/data/models/images.glb", three_meshes)
    # A line loop through an index past its vertices crashed the importer from any buffer.
    write_views_in_second_buffer(os.path.join(folder("model"), "line_loop_index_past_vertices"),
                                 os.path.join(folder("model"), "line_loop_indices_in_data_uri"),
                                 os.path.join(folder("model"), "line_loop_indices_in_file_beside"))
    write_binary_chunk_after_unaligned_scene(three_meshes,
                                             os.path.join(folder("model"), "binary_chunk_after_unaligned_scene"))
    # The importer read through a null pointer for sparse indices without a view, and past the buffer
    # for values beyond it.
    write_sparse_positions(three_meshes, os.path.join(folder("model"), "sparse_indices_without_view"),
                           {"count": 1, "indices": {"componentType": 5125}, "values": {"bufferView": 0}})
    write_sparse_positions(three_meshes, os.path.join(folder("model"), "sparse_values_past_buffer"),
                           {"count": 3, "indices": {"bufferView": 1, "byteOffset": 64, "componentType": 5125},
                            "values": {"bufferView": 3, "byteOffset": 150}})
    write_uri_with_parsed_mark(three_meshes, os.path.join(folder("model"), "uri_with_parsed_mark"))
    # The importer steps through indices by their view's stride, the check stepped by the element
    # where the stride was smaller: it read 0, 1, 2 where the importer read 0x01000000 and crashed.
    model = folder("model")
    write_small_mesh(os.path.join(model, "line_loop_index_view_with_stride"), [0, 1, 2], index_view={"byteStride": 1})
    write_small_mesh(os.path.join(model, "points_index_view_with_stride"), [0, 1, 2], mode=0,
                     index_view={"byteStride": 2})
    # The importer takes a sparse index accessor's patched copy, which the check did not read: 7 at
    # position 1 crashed it, on a view and without one.
    write_small_mesh(os.path.join(model, "line_loop_sparse_indices"), [0, 1, 2], patch=(1, 7))
    write_small_mesh(os.path.join(model, "line_loop_sparse_indices_without_view"), [0, 1, 2], patch=(1, 7),
                     index_accessor={"bufferView": None})
    # The importer steps through a sparse accessor's packed copy by its view's stride, past its end.
    write_small_mesh(os.path.join(model, "sparse_positions_on_view_with_stride"), [0, 1, 2], mode=4,
                     position_view={"byteStride": 16, "byteLength": 48},
                     position_accessor={"sparse": {"count": 1, "indices": {"bufferView": 1, "componentType": 5125},
                                                   "values": {"bufferView": 0}}})
    # The importer leaves a sparse count it cannot read unset and patched with whatever it held.
    for name, count in (("sparse_count_missing", None), ("sparse_count_negative", -1)):
        sparse = {"indices": {"bufferView": 1, "componentType": 5125}, "values": {"bufferView": 0}}
        if count is not None:
            sparse["count"] = count
        write_small_mesh(os.path.join(model, name), [0, 1, 2], mode=4, position_accessor={"sparse": sparse})
    # The importer reads the model from memory and serves those bytes for any name that begins as
    # that in-memory file's, where the check would read a file beside the model.
    write_small_mesh(os.path.join(model, "buffer_named_as_the_model_in_memory"), [0, 1, 2],
                     index_view={"buffer": 1, "byteOffset": 0}, buffers=[{"byteLength": 20, "uri": "$$$___magic___$$$.bin"}])
    # Indices decoded from Draco data are not read by the check.
    write_small_mesh(os.path.join(model, "draco_compressed_primitive"), [0, 1, 2], mode=4,
                     primitive={"extensions": {"KHR_draco_mesh_compression": {"bufferView": 1, "attributes": {"POSITION": 0}}}},
                     scene={"extensionsUsed": ["KHR_draco_mesh_compression"]})
    large_models = os.path.join("fuzz", "large_inputs", "model")
    os.makedirs(large_models, exist_ok=True)
    write_crafted_models(model, large_models)
    write_atlas_subset("src/assets/msdf/DejaVuSans.json", os.path.join(folder("atlas_json"), "DejaVuSans_AVTo.json"),
                       {ord(c) for c in " AVTo"})
    copy("shader", "src/shaders/engine/fullscreen_quad.vert", "src/shaders/engine/boxblur.frag")


if __name__ == "__main__":
    main()
