// Writes the game's model, src/assets/models/cube3.glb: one root child per game object, each with
// its own mesh, embedded PNG albedo texture and collider children named by the engine's prefixes.
// One grid cell is 2.0 units; objects stand on the floor at y = -1 and are centred on their cell.
// Run from the repository root:  npm --prefix tools install && node tools/make_models.mjs
import { Document, NodeIO } from '@gltf-transform/core';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';
import { encodePng } from './png.mjs';

const OUTPUT = 'src/assets/models/cube3.glb';

// ---------------------------------------------------------------- procedural textures

// Small deterministic generator, so every run writes the same file.
function rng(seed) {
    let s = seed >>> 0;
    return () => {
        s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
        return s / 4294967296;
    };
}

const clamp8 = (v) => Math.max(0, Math.min(255, Math.round(v)));

function makeImage(size, channels, seed, shade) {
    const random = rng(seed);
    const pixels = new Uint8Array(size * size * channels);
    for (let y = 0; y < size; y++) {
        for (let x = 0; x < size; x++) {
            const rgba = shade(x / size, y / size, random());
            const i = (y * size + x) * channels;
            for (let c = 0; c < channels; c++) pixels[i + c] = clamp8(rgba[c] ?? 255);
        }
    }
    return encodePng(size, size, channels, pixels);
}

const mix = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);

// Grey bricks in running bond with dark mortar.
const stoneShade = (u, v, n) => {
    const rows = 4, cols = 2;
    const row = Math.floor(v * rows);
    const uu = u * cols + (row % 2) * 0.5;
    const fu = uu - Math.floor(uu), fv = v * rows - row;
    const mortar = fu < 0.04 || fu > 0.96 || fv < 0.06 || fv > 0.94;
    const brick = 105 + ((row * 37 + Math.floor(uu) * 53) % 30);
    const g = mortar ? 52 + n * 10 : brick + n * 28 - 14;
    return [g, g * 0.97, g * 0.92];
};

// Dark slate tiles for the floor.
const slateShade = (u, v, n) => {
    const fu = (u * 2) % 1, fv = (v * 2) % 1;
    const joint = fu < 0.03 || fv < 0.03;
    const g = joint ? 28 : 64 + n * 16 + 8 * Math.sin(u * 40 + v * 9);
    return [g * 0.9, g * 0.95, g];
};

// Vertical oak planks with grain and iron studs.
const woodShade = (u, v, n) => {
    const plank = Math.floor(u * 5);
    const fu = u * 5 - plank;
    const grain = Math.sin((v * 30 + plank * 7) + Math.sin(u * 60) * 1.5) * 0.5 + 0.5;
    let c = mix([96, 58, 30], [140, 92, 52], grain * 0.7 + n * 0.3);
    if (fu < 0.05) c = [45, 28, 15];
    const stud = Math.hypot(fu - 0.5, (v * 4) % 1 - 0.5) < 0.08;
    if (stud) c = [70, 70, 76];
    return c;
};

// Lower half: the torch's wooden handle; upper half: the flame, with alpha fading at its edges.
const torchShade = (u, v, n) => {
    if (v > 0.5) {
        const t = (v - 0.5) * 2;
        return [...mix([120, 76, 40], [70, 44, 22], t * 0.5 + n * 0.2), 255];
    }
    const t = v * 2; // 0 at the flame tip, 1 at its base
    const edge = Math.abs(u - 0.5) * 2;
    const heat = Math.max(0, t - edge * 0.7);
    const c = mix([255, 90, 10], [255, 236, 150], heat);
    return [...c, clamp8(120 + 135 * heat + n * 20)];
};

const clothShade = (u, v, n) => {
    const weave = ((Math.floor(u * 32) + Math.floor(v * 32)) % 2) * 10;
    return [40 + weave + n * 10, 70 + weave + n * 12, 150 + weave + n * 20];
};

// Orange body with dark tiger stripes.
const bababooeyShade = (u, v, n) => {
    const stripe = Math.sin(v * 28 + Math.sin(u * 12) * 2) > 0.55;
    return stripe ? [60, 25, 10] : [235 - n * 30, 120 + n * 20, 25];
};

// Grey tabby fur.
const huhcatShade = (u, v, n) => {
    const band = Math.sin(u * 24 + Math.sin(v * 10)) * 0.5 + 0.5;
    const g = 90 + band * 60 + n * 30;
    return [g * 1.02, g, g * 0.95];
};

// Steel pipe with rings and rust flecks.
const pipeShade = (u, v, n) => {
    const ring = (v * 6) % 1 < 0.08;
    const sheen = 0.6 + 0.4 * Math.cos(u * Math.PI * 4);
    let c = mix([70, 80, 92], [170, 182, 196], sheen);
    if (ring) c = [48, 52, 58];
    if (n > 0.93) c = [140, 70, 35];
    return c;
};

// Green leaves over twisting vines.
const vineShade = (u, v, n) => {
    const twist = Math.abs(Math.sin(u * 18 + v * 12)) < 0.2;
    const leaf = Math.sin(u * 40) * Math.sin(v * 40) > 0.6;
    if (twist) return [70, 50, 25];
    return leaf ? [80 + n * 30, 190 + n * 40, 60] : [30 + n * 20, 110 + n * 30, 35];
};

// ---------------------------------------------------------------- geometry

// A geometry is { positions, normals, uvs, indices } in plain arrays; parts are merged per node.
function emptyGeometry() {
    return { positions: [], normals: [], uvs: [], indices: [] };
}

function merge(...parts) {
    const out = emptyGeometry();
    for (const part of parts) {
        const base = out.positions.length / 3;
        out.positions.push(...part.positions);
        out.normals.push(...part.normals);
        out.uvs.push(...part.uvs);
        out.indices.push(...part.indices.map((i) => i + base));
    }
    return out;
}

// uvRect = [u0, v0, u1, v1]: the part of the texture this part maps onto.
function box(size, centre, uvRect = [0, 0, 1, 1]) {
    const [sx, sy, sz] = size.map((s) => s / 2);
    const [cx, cy, cz] = centre;
    const [u0, v0, u1, v1] = uvRect;
    const faces = [
        { n: [1, 0, 0], u: [0, 0, -1], v: [0, 1, 0] },
        { n: [-1, 0, 0], u: [0, 0, 1], v: [0, 1, 0] },
        { n: [0, 1, 0], u: [1, 0, 0], v: [0, 0, -1] },
        { n: [0, -1, 0], u: [1, 0, 0], v: [0, 0, 1] },
        { n: [0, 0, 1], u: [1, 0, 0], v: [0, 1, 0] },
        { n: [0, 0, -1], u: [-1, 0, 0], v: [0, 1, 0] },
    ];
    const g = emptyGeometry();
    for (const f of faces) {
        const base = g.positions.length / 3;
        for (const [a, b] of [[-1, -1], [1, -1], [1, 1], [-1, 1]]) {
            const p = [0, 1, 2].map((k) => (f.n[k] + f.u[k] * a + f.v[k] * b) * [sx, sy, sz][k] + [cx, cy, cz][k]);
            g.positions.push(...p);
            g.normals.push(...f.n);
            g.uvs.push(u0 + (u1 - u0) * (a + 1) / 2, v1 - (v1 - v0) * (b + 1) / 2);
        }
        g.indices.push(base, base + 1, base + 2, base, base + 2, base + 3);
    }
    return g;
}

// A surface of revolution about the y axis: profile = [[radius, y], ...] from bottom to top.
function lathe(profile, segments, centre = [0, 0, 0], uvRect = [0, 0, 1, 1]) {
    const [u0, v0, u1, v1] = uvRect;
    const g = emptyGeometry();
    const rows = profile.length;
    for (let i = 0; i < rows; i++) {
        const [r, y] = profile[i];
        // The profile's slope gives the normal's tilt.
        const prev = profile[Math.max(0, i - 1)], next = profile[Math.min(rows - 1, i + 1)];
        const dr = next[0] - prev[0], dy = next[1] - prev[1];
        const len = Math.hypot(dr, dy) || 1;
        const nr = dy / len, ny = -dr / len;
        for (let s = 0; s <= segments; s++) {
            const a = (s / segments) * Math.PI * 2;
            const c = Math.cos(a), sn = Math.sin(a);
            g.positions.push(centre[0] + r * c, centre[1] + y, centre[2] + r * sn);
            g.normals.push(nr * c, ny, nr * sn);
            g.uvs.push(u0 + (u1 - u0) * (s / segments), v1 - (v1 - v0) * (i / (rows - 1)));
        }
    }
    for (let i = 0; i < rows - 1; i++) {
        for (let s = 0; s < segments; s++) {
            const a = i * (segments + 1) + s, b = a + segments + 1;
            g.indices.push(a, b, a + 1, a + 1, b, b + 1);
        }
    }
    return g;
}

function sphere(radius, centre, rings, uvRect) {
    const profile = [];
    for (let i = 0; i <= rings; i++) {
        const t = -Math.PI / 2 + (i / rings) * Math.PI;
        profile.push([Math.cos(t) * radius, Math.sin(t) * radius]);
    }
    return lathe(profile, rings * 2, centre, uvRect);
}

function cylinder(radius, bottom, top, segments, centre = [0, 0, 0], uvRect) {
    // Collapsed rings at both ends close the caps.
    return lathe([[0, bottom], [radius, bottom], [radius, bottom], [radius, top], [radius, top], [0, top]],
        segments, centre, uvRect);
}

// Only positions: a collider child's mesh is never drawn.
function hullPoints(geometry) {
    return { positions: geometry.positions, normals: [], uvs: [], indices: geometry.indices };
}

// ---------------------------------------------------------------- the document

const doc = new Document();
const buffer = doc.createBuffer();

function texture(name, size, channels, seed, shade) {
    return doc.createTexture(name).setImage(makeImage(size, channels, seed, shade)).setMimeType('image/png')
        .setURI(`${name}.png`);
}

function material(name, tex, roughness = 0.85) {
    return doc.createMaterial(name).setBaseColorTexture(tex).setRoughnessFactor(roughness).setMetallicFactor(0);
}

function accessor(type, array) {
    return doc.createAccessor().setType(type).setArray(array).setBuffer(buffer);
}

function mesh(name, geometry, mat) {
    const prim = doc.createPrimitive()
        .setAttribute('POSITION', accessor('VEC3', new Float32Array(geometry.positions)))
        .setIndices(accessor('SCALAR', new Uint32Array(geometry.indices)));
    if (geometry.normals.length) prim.setAttribute('NORMAL', accessor('VEC3', new Float32Array(geometry.normals)));
    if (geometry.uvs.length) prim.setAttribute('TEXCOORD_0', accessor('VEC2', new Float32Array(geometry.uvs)));
    if (mat) prim.setMaterial(mat);
    return doc.createMesh(name).addPrimitive(prim);
}

function node(name, meshValue, children = []) {
    const n = doc.createNode(name);
    if (meshValue) n.setMesh(meshValue);
    for (const child of children) n.addChild(child);
    return n;
}

const colliderMaterial = doc.createMaterial('collider');

// A wall fills its cell: a 2 x 2 x 2 block from the floor up. "_MeshCol" makes its hull from the
// wall's own mesh.
const wall = node('_Wall', mesh('wall', box([2, 2, 2], [0, 0, 0]), material('stone', texture('stone', 128, 3, 1, stoneShade))),
    [node('_MeshColWall')]);

// The floor is scenery (no leading underscore): a 64 x 64 plane one unit below the cells' centres,
// tiled by the mirrored-repeat wrap. It is flat, so only a triangle mesh can collide with it.
const FLOOR = 64;
const floorGeometry = {
    positions: [-2, -1, -2, FLOOR - 2, -1, -2, FLOOR - 2, -1, FLOOR - 2, -2, -1, FLOOR - 2],
    normals: [0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0],
    uvs: [0, 0, FLOOR / 2, 0, FLOOR / 2, FLOOR / 2, 0, FLOOR / 2],
    indices: [0, 2, 1, 0, 3, 2],
};
const floor = node('Floor', mesh('floor', floorGeometry, material('slate', texture('slate', 128, 3, 2, slateShade))),
    [node('_NonconvMeshColFloor')]);

// A plank door in a stone frame, across the middle of its cell. No collider: the player walks
// onto the door cell to leave the level.
const doorMaterial = material('wood', texture('wood', 128, 3, 3, woodShade));
const door = node('_Door', mesh('door', merge(
    box([1.5, 1.85, 0.16], [0, -0.075, 0], [0, 0, 1, 1]),
    box([0.2, 2.0, 0.3], [-0.85, 0, 0], [0, 0, 0.1, 1]),
    box([0.2, 2.0, 0.3], [0.85, 0, 0], [0.9, 0, 1, 1]),
    box([1.9, 0.15, 0.3], [0, 0.925, 0], [0, 0, 1, 0.1]),
), doorMaterial));

// A wall-less standing torch: a handle on a small base with a flame above it. The texture's lower
// half is the wood, its upper half the flame with alpha.
const torchMaterial = material('torch', texture('torch', 64, 4, 4, torchShade), 1.0);
const torchNode = node('_Torch', mesh('torch', merge(
    box([0.3, 0.1, 0.3], [0, -0.95, 0], [0, 0.5, 1, 1]),
    cylinder(0.06, -0.9, 0.35, 8, [0, 0, 0], [0, 0.5, 1, 1]),
    lathe([[0.0, 0.3], [0.14, 0.38], [0.16, 0.5], [0.1, 0.66], [0.0, 0.85]], 10, [0, 0, 0], [0, 0, 1, 0.5]),
), torchMaterial));

// The player: a capsule-like body. It has a dynamic body whose hull rests on the floor.
const playerGeometry = merge(
    cylinder(0.35, -1.0, 0.3, 12, [0, 0, 0]),
    sphere(0.35, [0, 0.3, 0], 6),
);
const player = node('_Player', mesh('player', playerGeometry, material('cloth', texture('cloth', 64, 3, 5, clothShade))), [
    node('_ColPlayer', mesh('player_collider', hullPoints(cylinder(0.35, -1.0, 0.65, 8)), colliderMaterial)),
    node('_DynamicPlayer'),
]);

// Bababooey: a striped cone with a ball on top.
const bababooey = node('_EnemyBababooey', mesh('bababooey', merge(
    lathe([[0.7, -1.0], [0.55, -0.6], [0.3, 0.1], [0.0, 0.45]], 16, [0, 0, 0], [0, 0.3, 1, 1]),
    sphere(0.22, [0, 0.5, 0], 6, [0, 0, 1, 0.3]),
), material('bababooey', texture('bababooey', 64, 3, 6, bababooeyShade))), [
    node('_ColBababooey', mesh('bababooey_collider', hullPoints(
        lathe([[0.7, -1.0], [0.0, 0.72]], 8)), colliderMaterial)),
]);

// Huhcat: a box body with a head and two ears. Its collider is a unit cube scaled by the collider
// node's own scale.
const ear = (x) => lathe([[0.12, 0.0], [0.0, 0.22]], 4, [x, 0.35, 0.15], [0, 0, 0.2, 0.2]);
const huhcat = node('_EnemyHuhcat', mesh('huhcat', merge(
    box([0.7, 0.6, 1.0], [0, -0.5, -0.1]),
    box([0.55, 0.5, 0.45], [0, 0.1, 0.25]),
    ear(-0.17), ear(0.17),
    box([0.1, 0.5, 0.1], [0, -0.15, -0.65], [0.8, 0, 1, 1]),
), material('huhcat', texture('huhcat', 64, 3, 7, huhcatShade))), [
    node('_ColHuhcat', mesh('huhcat_collider', hullPoints(box([2, 2, 2], [0, 0, 0])), colliderMaterial))
        .setScale([0.4, 0.8, 0.6]),
]);

// Pipefalling: a steel pipe standing on end with a flange at each end.
const pipefalling = node('_EnemyPipefalling', mesh('pipefalling', merge(
    cylinder(0.3, -1.0, 0.6, 16),
    cylinder(0.42, -1.0, -0.85, 16, [0, 0, 0], [0, 0.9, 1, 1]),
    cylinder(0.42, 0.45, 0.6, 16, [0, 0, 0], [0, 0, 1, 0.1]),
), material('pipe', texture('pipe', 64, 3, 8, pipeShade), 0.4)), [
    node('_ColPipefalling', mesh('pipefalling_collider', hullPoints(cylinder(0.42, -1.0, 0.6, 8)), colliderMaterial)),
]);

// Vineboom: a leafy ball on a stalk. Its rotation locks are cleared.
const vineboom = node('_EnemyVineboom', mesh('vineboom', merge(
    sphere(0.55, [0, -0.05, 0], 10),
    cylinder(0.08, -1.0, -0.5, 6, [0, 0, 0], [0, 0, 0.1, 1]),
), material('vineboom', texture('vineboom', 64, 3, 9, vineShade))), [
    node('_ColVineboom', mesh('vineboom_collider', hullPoints(sphere(0.55, [0, -0.05, 0], 4)), colliderMaterial)),
    node('_UnlockRotVineboom'),
]);

const scene = doc.createScene('cube3');
for (const n of [player, wall, door, torchNode, bababooey, huhcat, pipefalling, vineboom, floor]) scene.addChild(n);
doc.getRoot().setDefaultScene(scene);

const glb = await new NodeIO().writeBinary(doc);
mkdirSync(dirname(OUTPUT), { recursive: true });
writeFileSync(OUTPUT, glb);
console.log(`${OUTPUT}: ${glb.length} bytes`);
