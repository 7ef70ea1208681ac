/*
 * Gives the four mesh formats one interface: a reader is picked by the path's extension, its
 * result is held in a variant, and later operations depend on the type held there. A mesh goes
 * from readMeshFile or parseMeshFile through its view to writeMeshFile. Between reading and
 * writing, releaseText can free the text of an OBJ file; restoreText then has to bring it back
 * before the write, unless writesFromItsFile says that the writer can work from the file. What
 * dropWriterState and dropPositions free is not brought back by anything here.
 */
#include "mesh_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <type_traits>

#include "file_bytes.h"
#include "gltf_writer.h"
#include "obj_reader.h"
#include "ply_reader.h"
#include "ply_writer.h"
#include "replacement_file.h"
#include "stl_reader.h"
#include "stl_writer.h"

namespace veskel::cli {

namespace {

// Joins several lambdas into one callable, from which std::visit takes the one that fits the type
// held. A type that no lambda accepts does not compile, so a format added to the variant shows up
// at each such visit.
template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Spelled out for clang 14, which deduces no aggregate's arguments.
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The first line of a file whose content names its format, when it is not what the extension
// says.
std::optional<MeshFormat> formatOfContent(std::string_view bytes) {
  // The line end belongs to the mark, so text that merely starts with the letters ply is not taken
  // for PLY. A glTF file in plain JSON has no mark here and is not recognized.
  if (bytes.starts_with("ply\n") || bytes.starts_with("ply\r\n")) return MeshFormat::Ply;
  if (bytes.starts_with("glTF")) return MeshFormat::Gltf;
  return std::nullopt;
}

// Compares the files, not the spelling of their paths, so a link to the input counts as the input.
// A path that does not exist gives false, not an exception.
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace

const char* formatName(MeshFormat format) {
  switch (format) {
    case MeshFormat::Obj:
      return "OBJ";
    case MeshFormat::Ply:
      return "PLY";
    case MeshFormat::Stl:
      return "STL";
    case MeshFormat::Gltf:
      return "glTF";
  }
  // The switch has no default, so that a compiler can warn about a format left out; this line
  // serves a value outside the enum.
  return "?";
}

std::optional<MeshFormat> formatNamedBy(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: meshes.v2/head has no extension and names no
  // format.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return std::nullopt;
  }
  std::string extension;
  for (const char c : path.substr(dot + 1)) {
    // std::tolower is undefined for a negative char, which the bytes of a UTF-8 name can be, hence
    // the cast.
    extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (extension == "obj") return MeshFormat::Obj;
  if (extension == "ply") return MeshFormat::Ply;
  if (extension == "stl") return MeshFormat::Stl;
  if (extension == "gltf" || extension == "glb") return MeshFormat::Gltf;
  return std::nullopt;
}

MeshFormat MeshFile::format() const {
  return std::visit(Overloaded{[](const ObjMesh&) { return MeshFormat::Obj; },
                               [](const PlyMesh&) { return MeshFormat::Ply; },
                               [](const StlMesh&) { return MeshFormat::Stl; },
                               [](const GltfMesh&) { return MeshFormat::Gltf; }},
                    content);
}

const std::string& MeshFile::path() const {
  // The return type is spelled out to keep this a reference; a deduced one would copy the path and
  // leave the caller with a dangling reference.
  return std::visit([](const auto& mesh) -> const std::string& { return mesh.path; }, content);
}

MeshView MeshFile::view() const {
  return std::visit(
      [](const auto& mesh) {
        return MeshView{.positions = mesh.positions,
                        .faceStarts = mesh.faceStarts,
                        .faceVertices = mesh.faceVertices};
      },
      content);
}

void MeshFile::dropWriterState() {
  // Swapping with an empty temporary gives the storage back at once, where clear() would keep a
  // vector's capacity.
  const auto release = [](auto& container) {
    std::remove_reference_t<decltype(container)>().swap(container);
  };
  std::visit(
      [&](auto& mesh) {
        using Mesh = std::decay_t<decltype(mesh)>;
        // The branches are chosen at compile time because each names members that the other mesh
        // types lack. Positions and faces are not touched, so view() still works afterwards.
        if constexpr (std::is_same_v<Mesh, GltfMesh>) {
          release(mesh.fileBytes);
          release(mesh.json);
          release(mesh.buffers);
          release(mesh.blocks);
          mesh.document = JsonValue();
        } else {
          release(mesh.bytes);
        }
        if constexpr (std::is_same_v<Mesh, ObjMesh>) {
          release(mesh.spans);
          release(mesh.normalSpans);
          release(mesh.cornerNormals);
          release(mesh.cornerNormalText);
        } else if constexpr (std::is_same_v<Mesh, PlyMesh>) {
          release(mesh.fieldBegin);
          release(mesh.fieldLength);
        } else if constexpr (std::is_same_v<Mesh, StlMesh>) {
          release(mesh.cornerSpans);
          release(mesh.normalSpans);
        }
      },
      content);
}

// The faces stay, so their vertex indices then refer to positions that are no longer held.
void MeshFile::dropPositions() {
  std::visit([](auto& mesh) { decltype(mesh.positions)().swap(mesh.positions); }, content);
}

namespace {

// An OBJ file that is plainly another format would otherwise read as a file of unknown
// statements and no vertices.
std::optional<MeshFile> parseObjFile(std::string path, FileText bytes, std::string& outError) {
  if (const std::optional<MeshFormat> content =
          formatOfContent(std::string_view(bytes.data(), bytes.size()))) {
    outError = path + ": a " + formatName(*content) + " file by its content, named as OBJ";
    return std::nullopt;
  }
  std::optional<ObjMesh> mesh = parseObj(std::move(path), std::move(bytes), outError);
  if (!mesh) return std::nullopt;
  return MeshFile{std::move(*mesh), std::nullopt};
}

}  // namespace

// Does nothing for another format, for a text already released, or when the path is not a regular
// file, since a pipe cannot be read a second time.
void MeshFile::releaseText() {
  ObjMesh* obj = std::get_if<ObjMesh>(&content);
  struct stat file {};
  if (obj == nullptr || releasedText || ::stat(obj->path.c_str(), &file) != 0 ||
      !S_ISREG(file.st_mode)) {
    return;
  }
  // This has to come before the swaps, as it is made from the text that they free.
  releasedText = releasedObjText(*obj);
  FileText().swap(obj->bytes);
  decltype(obj->spans)().swap(obj->spans);
}

// Undoes releaseText by reading the file again, and returns true at once when nothing was
// released. On failure the mesh stays in its released state.
bool MeshFile::restoreText(std::string& outError) {
  ObjMesh* obj = std::get_if<ObjMesh>(&content);
  if (obj == nullptr || !releasedText) return true;
  std::optional<FileText> text = readFileText(obj->path, outError);
  if (!text) return false;
  // The bytes the mesh was read from, or none: the places of its numbers are in those.
  if (textDigest(std::string_view(text->data(), text->size())) != releasedText->digest) {
    outError = obj->path + ": changed while it was read";
    return false;
  }
  obj->bytes = std::move(*text);
  // The spans are found in obj->text(), so the new bytes must be in place first.
  obj->spans = vertexSpans(obj->text(), obj->positions.size());
  assert(obj->spans.size() == obj->positions.size() && "the same text has the same v lines");
  // As long as this is set, writeMeshFile writes from the file and not from the bytes held.
  releasedText.reset();
  return true;
}

// Also false for an OBJ mesh that still holds its text. For a released one, false means that
// restoreText has to run before writeMeshFile, which asserts this.
bool MeshFile::writesFromItsFile(const ObjWriteSettings& settings, const std::string& path) const {
  const ObjMesh* obj = std::get_if<ObjMesh>(&content);
  return obj != nullptr && releasedText && writesFromFile(*obj, settings, path);
}

std::optional<MeshFile> parseMeshFile(std::string path,
                                      std::string bytes,
                                      MeshFormat format,
                                      std::string& outError,
                                      const GltfLayerChoice& gltf) {
  // Turns each reader's own optional into one of MeshFile; an empty one stays empty, with outError
  // as the reader left it.
  const auto wrap = [](auto&& mesh) -> std::optional<MeshFile> {
    if (!mesh) return std::nullopt;
    return MeshFile{std::move(*mesh), std::nullopt};
  };
  switch (format) {
    case MeshFormat::Ply:
      return wrap(parsePly(std::move(path), std::move(bytes), outError));
    case MeshFormat::Stl:
      return wrap(parseStl(std::move(path), std::move(bytes), outError));
    case MeshFormat::Gltf: {
      // Only the main file comes as bytes in memory; the external buffers it names are read
      // through this.
      const GltfExternalReader external = [](const std::string& file, std::string& error) {
        return readFileBytes(file, error);
      };
      return wrap(parseGltf(std::move(path), std::move(bytes), gltf, external, outError));
    }
    case MeshFormat::Obj:
      break;
  }
  // This copies the bytes, which readMeshFile avoids by reading an OBJ file into a FileText
  // directly.
  return parseObjFile(std::move(path), FileText(bytes.begin(), bytes.end()), outError);
}

std::optional<MeshFile> readMeshFile(const std::string& path,
                                     std::string& outError,
                                     const GltfLayerChoice& gltf) {
  // A missing or unknown extension counts as OBJ. outputFormatProblem makes the same choice for
  // the foreground file, and the two have to agree.
  const MeshFormat format = formatNamedBy(path).value_or(MeshFormat::Obj);
  if (format == MeshFormat::Obj) {
    std::optional<FileText> text = readFileText(path, outError);
    if (!text) return std::nullopt;
    return parseObjFile(path, std::move(*text), outError);
  }
  std::optional<std::string> bytes = readFileBytes(path, outError);
  if (!bytes) return std::nullopt;
  return parseMeshFile(path, std::move(*bytes), format, outError, gltf);
}

// Judges by the names alone and opens no file. An output without a known extension passes: for
// head.ply, out.tmp is accepted and out.stl is a problem.
std::optional<std::string> outputFormatProblem(const std::string& foreground,
                                               const std::string& output) {
  if (output == kStdoutPath) return std::nullopt;
  const MeshFormat format = formatNamedBy(foreground).value_or(MeshFormat::Obj);
  const std::optional<MeshFormat> named = formatNamedBy(output);
  if (!named) return std::nullopt;
  if (*named != format) {
    return output + ": the output is written in the --fg file's format, " + formatName(format) +
           ", but its extension names " + formatName(*named);
  }
  // glTF keeps its container too.
  const auto glb = [](std::string_view path) {
    // The last two letters are enough, because both paths are known to name glTF when this is
    // called: one kind ends in lb, the other in tf.
    return path.size() >= 4 &&
           std::tolower(static_cast<unsigned char>(path[path.size() - 1])) == 'b' &&
           std::tolower(static_cast<unsigned char>(path[path.size() - 2])) == 'l';
  };
  if (format == MeshFormat::Gltf && glb(foreground) != glb(output)) {
    return output + ": the output keeps the --fg file's container, " +
           (glb(foreground) ? ".glb" : ".gltf") + ", but its extension names " +
           (glb(output) ? ".glb" : ".gltf");
  }
  return std::nullopt;
}

std::string meshFileBytes(const MeshFile& mesh,
                          std::span<const Position> positions,
                          const ObjWriteSettings& settings) {
  return std::visit(
      Overloaded{[&](const ObjMesh& obj) { return objText(obj, positions, settings); },
                 [&](const PlyMesh& ply) { return plyBytes(ply, positions, settings); },
                 [&](const StlMesh& stl) { return stlBytes(stl, positions, settings); },
                 [&](const GltfMesh& gltf) {
                   // Made as if written in place, and only the main file is returned;
                   // writeMeshFile calls gltfOutput itself to get the changed buffers too. A
                   // failure gives an empty string.
                   std::string error;
                   const std::optional<GltfOutput> out =
                       gltfOutput(gltf, positions, settings, gltf.path, true, error);
                   return out ? out->bytes : std::string();
                 }},
      mesh.content);
}

// OBJ goes to its own writers, from the text held or from the file. The other formats are first
// built whole in memory, then written to the standard output or through replacement files.
bool writeMeshFile(const MeshFile& mesh,
                   std::span<const Position> positions,
                   const std::string& path,
                   std::string& outError,
                   const ObjWriteSettings& settings,
                   const std::atomic<bool>* abandon) {
  if (const ObjMesh* obj = std::get_if<ObjMesh>(&mesh.content)) {
    if (mesh.releasedText) {
      assert(mesh.writesFromItsFile(settings, path) && "the text is restored first otherwise");
      return writeObjFromFile(*obj, *mesh.releasedText, positions, path, outError, settings,
                              abandon);
    }
    return writeObj(*obj, positions, path, outError, settings, abandon);
  }
  // The files to write: a glTF file's changed external buffers, then OUT itself.
  std::vector<std::pair<std::string, std::string>> files;
  if (const GltfMesh* gltf = std::get_if<GltfMesh>(&mesh.content)) {
    const bool inPlace = path != kStdoutPath && sameFile(path, gltf->path);
    std::optional<GltfOutput> out = gltfOutput(*gltf, positions, settings, path, inPlace, outError);
    if (!out) return false;
    files = std::move(out->buffers);
    // OUT has to be the last entry: files.back() below takes it from there, and the renames follow
    // the same order.
    files.emplace_back(path, std::move(out->bytes));
  } else {
    files.emplace_back(path, meshFileBytes(mesh, positions, settings));
  }
  const std::string& bytes = files.back().second;
  // Only OUT can go to the standard output; gltfOutput has already failed if a changed external
  // buffer would need a file of its own.
  if (path == kStdoutPath) return writeToStdout(bytes, abandon, outError);
  // Every file is complete beside its target before any is renamed into place; the buffers go
  // first, so an OUT in place always names buffers that are there.
  std::vector<std::unique_ptr<ReplacementFile>> replacements;
  for (const auto& [target, content] : files) {
    replacements.push_back(std::make_unique<ReplacementFile>(target));
    ReplacementFile& file = *replacements.back();
    file.abandonWhen(abandon);
    // Asked before and after the write, since making the file and filling it can each fail.
    // Leaving here comes before the first commit, so no target has been replaced.
    if (file.ok()) file.write(content);
    if (!file.ok()) {
      outError = file.error();
      return false;
    }
  }
  // A failed commit ends the loop, so OUT is never renamed into place after a buffer that did not
  // get there.
  for (const std::unique_ptr<ReplacementFile>& file : replacements) {
    if (!file->commit()) {
      outError = file->error();
      return false;
    }
  }
  return true;
}

}  // namespace veskel::cli
