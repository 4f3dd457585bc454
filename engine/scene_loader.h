// The scene loader: scene blocks into EngineState records, texture images
// from the read hook or from files, and the load-time derivations.
#pragma once

#include <cstdint>
#include <span>

#include "engine/engine_state.h"

namespace engine {

// Copies the next `count` bytes of the texture stream to `destination`;
// false when the stream has no more bytes.
using ReadHook = bool (*)(uint8_t* destination, uint32_t count);

// Installed once before the first load; none (null) reads images from the
// files "data\" + name.
extern ReadHook read_hook;

// Moves the texture stream back by `count` bytes. Optional, installed along
// with read_hook: a refused load gives back through it whatever it took
// from the stream, so the stream stands where it stood before the call.
// Without it a refused load leaves the stream advanced.
using RewindHook = void (*)(uint32_t count);
extern RewindHook rewind_hook;

// Bytes a scene block holds behind its data: four zero bytes.
constexpr uint32_t BLOCK_TERMINATOR_BYTES = 4;

// Loads one scene block into `state`: appends its objects and textures and
// derives what the frame pipeline needs.
//
// Without `file_name`, `block` holds the block followed by its four-byte
// terminator. With it, the whole file (the DOS name as given, e.g.
// "data\SCENE.SCN") is first read into `block`, which must have room for
// the file and the four terminator bytes the reader adds.
//
// The block and its images are checked completely before anything is
// stored; a block that fails is not loaded at all, `state` stays as it was
// (and the texture stream too, see rewind_hook), and one line naming the
// file and the fault is printed (and kept, see scene_load_message). A block
// cut short, one without any object and a load before engine_init are
// refused like any other fault. Returns whether the block was loaded.
bool scene_load(EngineState& state, std::span<uint8_t> block, uint32_t fill_kind, uint32_t object_flags,
                float scale, const char* file_name = nullptr);

// The line printed by the last refused load (empty after a load that
// succeeded).
const char* scene_load_message();

// Load-time derivations of one object: for a mesh the vertex weights,
// centring, radius and normals; for a line object centring and radius.
void object_derive(SceneObject& object);

// Face normals and plane terms, and vertex normals as weighted sums of the
// adjacent face normals (meshes only; the pipeline also calls it per frame
// for OBJ_DYNAMIC_NORMALS).
void object_normals(SceneObject& object);

}  // namespace engine
