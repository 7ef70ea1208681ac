// A small glTF scene in each container: a 3 x 3 sheet of triangles with normals (node "Sheet",
// under a parent "Rig", each with a transform of its own) and a roof above it (node "Roof"),
// with fields to make it wrong in one way at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/binary_bytes.h"

namespace veskel::cli::testing {

// Where the buffer's bytes go: into a file of their own, into the JSON as base64, or into the
// second chunk of a single binary file.
enum class GltfContainer { External, DataUri, Glb };

// Turns each group of three bytes into four digits, with missing bytes read as zero. The scene's
// 320 bytes leave a last group of two, so the text ends in one '='.
inline std::string base64Of(std::string_view bytes) {
  constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t k = 0; k < bytes.size(); k += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - k);
    uint32_t bits = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      bits = (bits << 8) | (j < n ? static_cast<unsigned char>(bytes[k + j]) : 0u);
    }
    // A group of n bytes fills n + 1 digits and the rest is '='. The single byte 'M' (77) gives
    // "TQ==".
    for (std::size_t j = 0; j < 4; ++j) out += j <= n ? kDigits[(bits >> (18 - 6 * j)) & 63] : '=';
  }
  return out;
}

// What a test writes to disk. For the containers that hold the buffer themselves, bin stays empty.
struct GltfFiles {
  std::string main;  // the .gltf or .glb file
  std::string bin;   // External: the buffer file
};

// The defaults describe a valid scene. The strings are pasted into the JSON as they stand, so
// extra members must bring their own leading comma. Changing positionType alters only the declared
// type, not the stored floats. The default rotation is a turn of 45 degrees about z, since its
// last two numbers are the sine and cosine of 22.5 degrees.
struct SheetScene {
  std::string rigTransform = R"("translation": [0.5, 0, 0])";
  std::string sheetTransform =
      R"("scale": [1, 2, 1], "rotation": [0, 0, 0.3826834323650898, 0.9238795325112867])";
  std::string sheetPrimitiveExtra;  // more members of the sheet's primitive: ", ..."
  std::string positionExtra;        // more members of the sheet's POSITION accessor
  std::string attributesExtra;      // more attributes of the sheet's primitive: ", ..."
  int positionType = 5126;
  bool secondSheetUser = false;  // a node "Copy" uses the sheet's mesh too
  std::string binName = "scene.bin";

  // The points of the sheet in its node's space, and the roof's.
  static constexpr float kSheet[9][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                         {2, 1, 0}, {0, 2, 0}, {1, 2, 0}, {2, 2, 0}};
  static constexpr float kRoof[4][3] = {{-1, -1, 2}, {3, -1, 2.5f}, {3, 3, 2.5f}, {-1, 3, 2}};

  // The order and sizes here must agree with the byte offsets, lengths and counts written out in
  // json(). Changing one side alone makes every later view read the wrong bytes.
  std::string buffer() const {
    BinaryBytes bytes;
    for (const auto& p : kSheet) bytes.put(p[0]).put(p[1]).put(p[2]);  // 0: 108 bytes
    for (int k = 0; k < 9; ++k) bytes.put(0.0f).put(0.0f).put(1.0f);   // 108: normals
    // Each of the four cells becomes two triangles. With three points in a row, + 1 is the next
    // column, + 3 the next row and + 4 the diagonal: cell r = 1, c = 1 starts at a = 4 and gives
    // 4, 5, 8 and 4, 8, 7.
    for (int r = 0; r < 2; ++r) {                                      // 216: 48 bytes
      for (int c = 0; c < 2; ++c) {
        const uint16_t a = static_cast<uint16_t>(r * 3 + c);
        for (const uint16_t i :
             {a, uint16_t(a + 1), uint16_t(a + 4), a, uint16_t(a + 4), uint16_t(a + 3)}) {
          bytes.put(i);
        }
      }
    }
    for (const auto& p : kRoof) bytes.put(p[0]).put(p[1]).put(p[2]);  // 264: 48 bytes
    for (const uint8_t i : {0, 1, 2, 0, 2, 3}) bytes.put(i);          // 312: 6 bytes
    // Two bytes of padding bring 318 up to 320, a multiple of 4, so the binary chunk needs no
    // padding of its own.
    bytes.put(uint16_t{0});
    return bytes.str();  // 320 bytes
  }

  // The caller passes what its container adds to the buffer entry, with a leading comma. The scene
  // lists nodes 0 and 2 only, since Sheet is reached as a child of Rig and so takes both
  // transforms. A second user of the sheet becomes node 3, in the scene list as well as among the
  // nodes.
  std::string json(const std::string& bufferMembers) const {
    return std::string("{\n  \"asset\": {\"version\": \"2.0\", \"generator\": \"by hand\"},\n") +
           "  \"scene\": 0,\n  \"scenes\": [{\"nodes\": [0, 2" + (secondSheetUser ? ", 3" : "") +
           "]}],\n"
           "  \"nodes\": [\n"
           "    {\"name\": \"Rig\", " +
           rigTransform +
           ", \"children\": [1]},\n"
           "    {\"name\": \"Sheet\", \"mesh\": 0, " +
           sheetTransform +
           "},\n"
           "    {\"name\": \"Roof\", \"mesh\": 1}" +
           (secondSheetUser ? ",\n    {\"name\": \"Copy\", \"mesh\": 0}" : "") +
           "\n  ],\n"
           "  \"meshes\": [\n"
           "    {\"primitives\": [{\"attributes\": {\"POSITION\": 0, \"NORMAL\": 1" +
           attributesExtra + "}, \"indices\": 2" + sheetPrimitiveExtra +
           "}]},\n"
           "    {\"primitives\": [{\"attributes\": {\"POSITION\": 3}, \"indices\": 4}]}\n"
           "  ],\n"
           "  \"accessors\": [\n"
           "    {\"bufferView\": 0, \"componentType\": " +
           std::to_string(positionType) +
           ", \"count\": 9, \"type\": \"VEC3\",\n"
           "     \"min\": [0.0, 0.0, 0.0], \"max\": [2.0, 2.0, 0.0]" +
           positionExtra +
           "},\n"
           "    {\"bufferView\": 1, \"componentType\": 5126, \"count\": 9, \"type\": \"VEC3\"},\n"
           "    {\"bufferView\": 2, \"componentType\": 5123, \"count\": 24, \"type\": "
           "\"SCALAR\"},\n"
           "    {\"bufferView\": 3, \"componentType\": 5126, \"count\": 4, \"type\": \"VEC3\", "
           "\"min\": [-1, -1, 2], \"max\": [3, 3, 2.5]},\n"
           "    {\"bufferView\": 4, \"componentType\": 5121, \"count\": 6, \"type\": \"SCALAR\"}\n"
           "  ],\n"
           "  \"bufferViews\": [\n"
           "    {\"buffer\": 0, \"byteOffset\": 0, \"byteLength\": 108},\n"
           "    {\"buffer\": 0, \"byteOffset\": 108, \"byteLength\": 108},\n"
           "    {\"buffer\": 0, \"byteOffset\": 216, \"byteLength\": 48},\n"
           "    {\"buffer\": 0, \"byteOffset\": 264, \"byteLength\": 48},\n"
           "    {\"buffer\": 0, \"byteOffset\": 312, \"byteLength\": 6}\n"
           "  ],\n"
           "  \"buffers\": [{\"byteLength\": 320" +
           bufferMembers + "}]\n}\n";
  }

  GltfFiles build(GltfContainer container) const {
    const std::string bytes = buffer();
    switch (container) {
      case GltfContainer::External:
        return {json(", \"uri\": \"" + binName + "\""), bytes};
      case GltfContainer::DataUri:
        return {json(", \"uri\": \"data:application/octet-stream;base64," + base64Of(bytes) + "\""),
                ""};
      case GltfContainer::Glb: {
        // The buffer has no uri here, which in a binary file means the chunk that follows. The
        // text is filled up with spaces to a multiple of 4, which must happen before any length is
        // written.
        std::string text = json("");
        while (text.size() % 4 != 0) text += ' ';
        BinaryBytes glb;
        glb.put(uint32_t{0x46546C67}).put(uint32_t{2});
        // The whole file: a header of 12 bytes, then two chunks, each with 8 bytes of length and
        // type before its content.
        glb.put(static_cast<uint32_t>(12 + 8 + text.size() + 8 + bytes.size()));
        glb.put(static_cast<uint32_t>(text.size())).put(uint32_t{0x4E4F534A}).text(text);
        glb.put(static_cast<uint32_t>(bytes.size())).put(uint32_t{0x004E4942}).text(bytes);
        return {glb.str(), ""};
      }
    }
    // Reached only for a value that is none of the three containers, and gives two empty strings.
    return {};
  }
};

}  // namespace veskel::cli::testing
