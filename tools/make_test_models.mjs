// Writes the small model files the engine's tests load, under tests/data/models/:
//   three_meshes.glb  meshes of 4, 3 and 5 vertices (the middle one without texture coordinates),
//                     a camera, and two lights: one on a root child, one on a grandchild
//   images.glb        embedded images of 1, 2, 3 and 4 channels and a PNG that does not decode, each
//                     the base colour of one mesh, and after the 3-channel one an image that only
//                     that mesh's material uses, as its normal map
// Run from the repository root:  npm --prefix tools install && node tools/make_test_models.mjs
import { Document, NodeIO } from '@gltf-transform/core';
import { mkdirSync, writeFileSync } from 'node:fs';
import { chunk, encodePng } from './png.mjs';

const FOLDER = 'tests/data/models';

// A width x height PNG of `channels` 8-bit channels (1 grey, 2 grey + alpha, 3 RGB, 4 RGBA), every
// byte of every pixel equal to `value`.
function flatPng(width, height, channels, value) {
    return encodePng(width, height, channels, new Uint8Array(width * height * channels).fill(value));
}

function accessor(doc, buffer, type, values, ArrayType = Float32Array) {
    return doc.createAccessor().setType(type).setArray(new ArrayType(values)).setBuffer(buffer);
}

// A fan of `count` vertices around the origin in the xz plane, normals up; uvs when asked.
function fanMesh(doc, buffer, name, count, withUvs, material) {
    const positions = [], normals = [], uvs = [], indices = [];
    for (let i = 0; i < count; i++) {
        const a = (i / count) * Math.PI * 2;
        positions.push(Math.cos(a), 0, Math.sin(a));
        normals.push(0, 1, 0);
        uvs.push(0.5 + 0.5 * Math.cos(a), 0.5 + 0.5 * Math.sin(a));
    }
    for (let i = 1; i + 1 < count; i++) indices.push(0, i, i + 1);
    const prim = doc.createPrimitive()
        .setAttribute('POSITION', accessor(doc, buffer, 'VEC3', positions))
        .setAttribute('NORMAL', accessor(doc, buffer, 'VEC3', normals))
        .setIndices(accessor(doc, buffer, 'SCALAR', indices, Uint32Array));
    if (withUvs) prim.setAttribute('TEXCOORD_0', accessor(doc, buffer, 'VEC2', uvs));
    if (material) prim.setMaterial(material);
    return doc.createMesh(name).addPrimitive(prim);
}

// Splits a binary glTF into its JSON and binary chunks and joins them again after `edit`.
function editGlbJson(glb, edit) {
    const bytes = Buffer.from(glb);
    const jsonLength = bytes.readUInt32LE(12);
    const json = JSON.parse(bytes.subarray(20, 20 + jsonLength).toString('utf8'));
    const rest = bytes.subarray(20 + jsonLength);
    edit(json);
    let text = Buffer.from(JSON.stringify(json), 'utf8');
    const padding = (4 - (text.length % 4)) % 4;
    text = Buffer.concat([text, Buffer.alloc(padding, 0x20)]);
    const header = Buffer.alloc(20);
    header.writeUInt32LE(0x46546c67, 0);
    header.writeUInt32LE(2, 4);
    header.writeUInt32LE(20 + text.length + rest.length, 8);
    header.writeUInt32LE(text.length, 12);
    header.writeUInt32LE(0x4e4f534a, 16);
    return Buffer.concat([header, text, rest]);
}

async function threeMeshes() {
    const doc = new Document();
    const buffer = doc.createBuffer();
    // Distinct materials keep the importer's mesh optimisation from joining anything.
    const material = (name) => doc.createMaterial(name);
    const scene = doc.createScene('three');
    scene.addChild(doc.createNode('Four').setMesh(fanMesh(doc, buffer, 'four', 4, true, material('a'))));
    scene.addChild(doc.createNode('Three').setMesh(fanMesh(doc, buffer, 'three', 3, false, material('b'))));
    scene.addChild(doc.createNode('Five').setMesh(fanMesh(doc, buffer, 'five', 5, true, material('c'))));
    scene.addChild(doc.createNode('Lamp').setTranslation([1, 2, 3]));
    scene.addChild(doc.createNode('Holder').setTranslation([10, 0, 0])
        .addChild(doc.createNode('Deep').setTranslation([0, 5, 0])));
    scene.addChild(doc.createNode('Eye').setTranslation([0, 0, 9]));
    doc.getRoot().setDefaultScene(scene);
    const glb = await new NodeIO().writeBinary(doc);

    return editGlbJson(glb, (json) => {
        const index = (name) => json.nodes.findIndex((n) => n.name === name);
        json.extensionsUsed = ['KHR_lights_punctual'];
        json.extensions = {
            KHR_lights_punctual: {
                lights: [
                    { type: 'point', color: [1, 0.5, 0.25], intensity: 2 },
                    { type: 'point', color: [0.25, 0.5, 1], intensity: 3 },
                ],
            },
        };
        json.nodes[index('Lamp')].extensions = { KHR_lights_punctual: { light: 0 } };
        json.nodes[index('Deep')].extensions = { KHR_lights_punctual: { light: 1 } };
        json.cameras = [{ type: 'perspective', perspective: { yfov: 1.0, znear: 0.1, zfar: 100 } }];
        json.nodes[index('Eye')].camera = 0;
    });
}

async function images() {
    const doc = new Document();
    const buffer = doc.createBuffer();
    const scene = doc.createScene('images');
    const bumps = doc.createTexture('bumps').setImage(flatPng(2, 2, 3, 128)).setMimeType('image/png')
        .setURI('bumps.png');
    // A whole 2 x 2 PNG, chunk for chunk, whose picture data is no compressed stream.
    const header = flatPng(2, 2, 3, 0).subarray(8, 33);
    const broken = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), header,
        chunk('IDAT', Buffer.from('not an image at all')), chunk('IEND', Buffer.alloc(0))]);
    const images = [
        ['grey', flatPng(2, 2, 1, 200), 'image/png'],
        ['grey_alpha', flatPng(2, 2, 2, 150), 'image/png'],
        ['rgb', flatPng(2, 2, 3, 100), 'image/png'],
        ['rgba', flatPng(2, 2, 4, 50), 'image/png'],
        ['broken', broken, 'image/png'],
    ];
    for (const [name, bytes, mime] of images) {
        const texture = doc.createTexture(name).setImage(bytes).setMimeType(mime).setURI(`${name}.png`);
        const material = doc.createMaterial(name).setBaseColorTexture(texture);
        if (name === 'rgb') material.setNormalTexture(bumps);
        scene.addChild(doc.createNode(name).setMesh(fanMesh(doc, buffer, name, 3, true, material)));
    }
    doc.getRoot().setDefaultScene(scene);
    return new NodeIO().writeBinary(doc);
}

mkdirSync(FOLDER, { recursive: true });
for (const [name, make] of [['three_meshes.glb', threeMeshes], ['images.glb', images]]) {
    const glb = await make();
    writeFileSync(`${FOLDER}/${name}`, glb);
    console.log(`${FOLDER}/${name}: ${glb.length} bytes`);
}
