// The built `veskel` command on every kind of bad input a user or a broken exporter can give
// it: each ends with its exit status and one line naming the file and line or the option, and
// leaves the output file absent, or untouched when it was there before.
#include <dlfcn.h>
#include <elf.h>
#include <gnu/libc-version.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/run_command.h"
#include "cli/temp_dir.h"

namespace veskel::cli {
namespace {

using testing::Outcome;
using testing::readBytes;
using testing::TempDir;

constexpr char kTriangle[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
// One quad at z = 1 over x from -1 to 1.5 and y from -1 to 3. It covers all of kTriangle, but only
// a corner of the large sheet in the memory test, whose expected counts follow from these bounds.
constexpr char kPlane[] = "v -1 -1 1\nv 1.5 -1 1\nv 1.5 3 1\nv -1 3 1\nf 1 2 3 4\n";
// Ends the expected messages about options that are wrong in themselves. The --select range error,
// which depends on the vertex count of the --fg file, is expected without it.
constexpr char kUsage[] = " (see veskel --help)";

// The C library: a real shared library that does not export _mod_descrip.
std::string cLibraryPath() {
  // Asking the loader which file holds a function of the C library gives the path on this system,
  // so none has to be written here.
  Dl_info info{};
  // dladdr returns 0 on failure, unlike most C calls. The empty string is then caught by the
  // caller's ASSERT_NE.
  if (::dladdr(reinterpret_cast<void*>(&::gnu_get_libc_version), &info) == 0) return "";
  return info.dli_fname;
}

// A folder in which no file can be created: a read-only folder, or for root, who may write
// into any folder, the kernel's /sys.
std::string lockedFolder(const TempDir& dir) {
  const std::string locked = dir.file("locked");
  std::filesystem::create_directory(locked);
  ::chmod(locked.c_str(), 0555);
  // Permission bits do not stop root, so mode 0555 would let the write succeed there. Both folders
  // must lead to the same "Permission denied" text in the case that uses them.
  return ::geteuid() == 0 ? std::string("/sys") : locked;
}

// Runs every case twice against one shared folder and compares exit status, stderr, stdout and the
// folder's listing each time. Each run has to leave the folder as it found it, or the cases after
// it fail as well.
TEST(BadInput, EachEndsWithItsStatusAndOneLineAndWritesNothing) {
  const TempDir dir;
  const std::string fg = dir.write("fg.obj", kTriangle);
  const std::string bg = dir.write("plane.obj", kPlane);
  const auto file = [&](const char* name, const std::string& bytes) {
    return dir.write(name, bytes);
  };
  const std::string empty = file("empty.obj", "");
  const std::string binary = file("binary.obj", std::string("v 0 0 0\n\x7f"
                                                            "ELF\0\0\x01",
                                                            14));
  const std::string onePoint = file("one.obj", std::string(kTriangle) + "f 1\n");
  const std::string twoPoints = file("two-point.obj", std::string(kTriangle) + "f 1 2\n");
  const std::string truncated = file("truncated.obj", "v 0 0 0\nv 1 0 0\nv 0 1 2.5e");
  const std::string twoNumbers = file("two.obj", "v 0 0 0\nv 1 2\n");
  const std::string nan = file("nan.obj", "v 0 0 0\nv 1 2 nan\n");
  // Beyond the largest double, about 1.8e308. It is well formed as text, so the message is the one
  // for nan and not the one for a malformed number.
  const std::string huge = file("huge.obj", "v 1e999 0 0\n");
  // ESC ]0;title BEL is the sequence that sets a terminal's window title, and the byte 0xff occurs
  // in no UTF-8 text. With no space in it the whole sequence is one token, so the message must
  // quote all of it.
  const std::string escape = file("escape.obj", "v 0 0 0\nv 1 2 \x1b]0;title\x07\xff\n");
  const std::string indexZero = file("zero.obj", std::string(kTriangle) + "f 0 1 2\n");
  const std::string pastEnd = file("past.obj", std::string(kTriangle) + "f 1 2 4\n");
  // Negative indices count back from the latest vertex: with three vertices -1 is the third and -3
  // the first, so -4 refers to nothing.
  const std::string beforeFirst = file("before.obj", std::string(kTriangle) + "f -4 -2 -1\n");
  const std::string missing = dir.file("missing.obj");
  const std::string folder = dir.file("folder");
  std::filesystem::create_directory(folder);
  const std::string lockedOut = lockedFolder(dir) + "/out.obj";
  // Longer than the 64 bytes of an ELF header, so the complaint is about the contents and not
  // about a file too short.
  const std::string text = file("text.p", std::string(200, 'x') + "\n");
  const std::string fifo = dir.file("fifo");
  // Nothing reads from this FIFO, and a plain open for writing would wait for a reader. The
  // command has to look at the kind of the output before opening it, or the test hangs.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string cLibrary = cLibraryPath();
  ASSERT_NE(cLibrary, "");

  const std::string out = dir.file("out.obj");
  const struct {
    const char* name;
    std::vector<std::string> args;
    // 1 for bad files and options, 2 where the file given to --plugin cannot be used as a module.
    int status;
    std::string err;  // without the newline
  } cases[] = {
      {.name = "an empty file",
       .args = {"--fg", empty, "--bg", bg, "-o", out},
       .status = 1,
       .err = "veskel: " + empty + ": no vertices (no v line)"},
      {.name = "a binary file",
       .args = {"--fg", fg, "--bg", binary, "-o", out},
       .status = 1,
       .err = "veskel: " + binary + ":2: binary data (a NUL byte), not OBJ text"},
      {.name = "a face of one point",
       .args = {"--fg", onePoint, "--bg", bg, "-o", out},
       .status = 1,
       .err = "veskel: " + onePoint + ":5: a face needs at least 3 vertices, found 1"},
      {.name = "a face of two points",
       .args = {"--fg", twoPoints, "--bg", bg, "-o", out},
       .status = 1,
       .err = "veskel: " + twoPoints + ":5: a face needs at least 3 vertices, found 2"},
      {.name = "a truncated line",
       .args = {"--fg", truncated, "--bg", bg, "-o", out},
       .status = 1,
       .err = "veskel: " + truncated + ":3: malformed number \"2.5e\""},
      {.name = "v 1 2",
       .args = {"--fg", twoNumbers, "--bg", bg, "-o", out},
       .status = 1,
       .err = "veskel: " + twoNumbers + ":2: a v line needs 3 to 7 numbers, found 2"},
      {.name = "v 1 2 nan",
       .args = {"--fg", nan, "--bg", bg, "-o", out},
       .status = 1,
       .err = "veskel: " + nan + ":2: number is not finite: \"nan\""},
      {.name = "v 1e999 0 0",
       .args = {"--fg", huge, "--bg", bg, "-o", out},
       .status = 1,
       .err = "veskel: " + huge + ":1: number is not finite: \"1e999\""},
      {.name = "terminal controls and bytes that are no UTF-8, shown escaped",
       .args = {"--fg", escape, "--bg", bg, "-o", out},
       .status = 1,
       .err = "veskel: " + escape + ":2: malformed number \"\\x1b]0;title\\x07\\xff\""},
      {.name = "an option value with a terminal control",
       .args = {"--fg", fg, "--bg", bg, "-o", out, "--thickness", "1\x1b[2J"},
       .status = 1,
       .err = "veskel: --thickness: \"1\\x1b[2J\" is not a finite number" + std::string(kUsage)},
      {.name = "a bad background is named as such",
       .args = {"--fg", fg, "--bg", bg, "--bg", twoNumbers, "-o", out},
       .status = 1,
       .err = "veskel: " + twoNumbers + ":2: a v line needs 3 to 7 numbers, found 2"},
      {.name = "a face with index 0",
       .args = {"--fg", indexZero, "--bg", bg, "-o", out},
       .status = 1,
       .err = "veskel: " + indexZero + ":5: face vertex index 0 (indices start at 1) in \"0\""},
      {.name = "a face index past the end",
       .args = {"--fg", pastEnd, "--bg", bg, "-o", out},
       .status = 1,
       .err = "veskel: " + pastEnd + ":5: face vertex out of range in \"4\""},
      {.name = "a negative index before the first vertex",
       .args = {"--fg", beforeFirst, "--bg", bg, "-o", out},
       .status = 1,
       .err = "veskel: " + beforeFirst + ":5: face vertex out of range in \"-4\""},
      {.name = "a file that does not exist",
       .args = {"--fg", missing, "--bg", bg, "-o", out},
       .status = 1,
       .err = "veskel: " + missing + ": cannot read: No such file or directory"},
      {.name = "a directory given as a file",
       .args = {"--fg", fg, "--bg", folder, "-o", out},
       .status = 1,
       .err = "veskel: " + folder + ": cannot read: Is a directory"},
      {.name = "an output folder nothing can be written to",
       .args = {"--fg", fg, "--bg", bg, "-o", lockedOut},
       .status = 1,
       .err = "veskel: " + lockedOut +
              ": cannot create a temporary file beside it: Permission denied"},
      {.name = "an output that is a device",
       .args = {"--fg", fg, "--bg", bg, "-o", "/dev/null"},
       .status = 1,
       .err = "veskel: /dev/null: not a regular file (a character device)"},
      {.name = "an output that is a FIFO",
       .args = {"--fg", fg, "--bg", bg, "-o", fifo},
       .status = 1,
       .err = "veskel: " + fifo + ": not a regular file (a FIFO)"},
      {.name = "an output that is a folder",
       .args = {"--fg", fg, "--bg", bg, "-o", folder},
       .status = 1,
       .err = "veskel: " + folder + ": not a regular file (a folder)"},
      {.name = "--json with the mesh on stdout",
       .args = {"--fg", fg, "--bg", bg, "-o", "-", "--json"},
       .status = 1,
       .err = "veskel: --json: stdout carries the mesh with -o -" + std::string(kUsage)},
      {.name = "an output that is the input, without --in-place",
       .args = {"--fg", fg, "--bg", bg, "-o", fg},
       .status = 1,
       .err =
           "veskel: -o: \"" + fg + "\" is the --fg file; give --in-place to overwrite it" + kUsage},
      {.name = "an unknown option",
       .args = {"--fg", fg, "--bg", bg, "-o", out, "--thikness"},
       .status = 1,
       .err = "veskel: unknown option --thikness; did you mean --thickness?" + std::string(kUsage)},
      {.name = "a malformed --center",
       .args = {"--fg", fg, "--bg", bg, "-o", out, "--center", "1,2,x"},
       .status = 1,
       .err = "veskel: --center: \"x\" is not a finite number" + std::string(kUsage)},
      {.name = "a --center of four numbers",
       .args = {"--fg", fg, "--bg", bg, "-o", out, "--center", "1,2,3,4"},
       .status = 1,
       .err = "veskel: --center: \"1,2,3,4\" is not three numbers X,Y,Z" + std::string(kUsage)},
      {.name = "a --select range past the end",
       .args = {"--fg", fg, "--bg", bg, "-o", out, "--select", "2-9"},
       .status = 1,
       .err = "veskel: --select: vertex 9 is out of range (the --fg file has 3 vertices)"},
      {.name = "a module file that is not a shared library",
       .args = {"--fg", fg, "--bg", bg, "-o", out, "--plugin", text},
       .status = 2,
       .err = "veskel: " + text + ": not a loadable module: invalid ELF header"},
      {.name = "a module without _mod_descrip",
       .args = {"--fg", fg, "--bg", bg, "-o", out, "--plugin", cLibrary},
       .status = 2,
       .err = "veskel: " + cLibrary + ": not a module: it does not export _mod_descrip"},
  };
  // Taken once all inputs exist and before the first run, so it holds every file of the folder
  // except the output.
  const std::vector<std::string> names = dir.names();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Once with no output file, once with one already there.
    for (const bool outExists : {false, true}) {
      // The case's first pass left no output, so this file is new and its bytes are known.
      if (outExists) dir.write("out.obj", "# the earlier output\n");
      const Outcome outcome = testing::runCommand(VESKEL_CLI_PATH, c.args);
      EXPECT_EQ(outcome.status, c.status);
      // Compares the whole of stderr, so a second line or a missing newline fails too.
      EXPECT_EQ(outcome.err, c.err + "\n");
      EXPECT_EQ(outcome.out, "");
      if (outExists) {
        EXPECT_EQ(readBytes(out), "# the earlier output\n");
        // Must come before the listing is compared, since names does not contain out.obj; it also
        // lets the next case start without an output.
        std::filesystem::remove(out);
      } else {
        EXPECT_FALSE(std::filesystem::exists(out));
      }
      // Checked on its own because for root this path is in /sys, outside the folder that
      // dir.names() lists.
      EXPECT_FALSE(std::filesystem::exists(lockedOut));
      EXPECT_EQ(dir.names(), names) << "a file was left behind";
    }
  }
  struct stat info {};
  ASSERT_EQ(::stat("/dev/null", &info), 0);
  // One case names /dev/null as the output. A command that renamed a finished file over it would,
  // as root, leave a regular file in place of the device.
  EXPECT_TRUE(S_ISCHR(info.st_mode)) << "/dev/null was replaced";
  // Matters most for the case that gives the --fg file as the output as well.
  EXPECT_EQ(readBytes(fg), kTriangle);
  EXPECT_EQ(readBytes(bg), kPlane);
}

// A sheet of n x n points in quads, as OBJ text.
std::string sheetObj(int n) {
  std::string text;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      // to_string writes six decimals, so steps of 0.01 come out exact as text: i = 150 gives
      // 1.500000, right on the edge of kPlane.
      text += "v " + std::to_string(i * 0.01) + " " + std::to_string(j * 0.01) + " 0\n";
    }
  }
  // One quad fewer than points along each side: n = 400 gives 399 x 399 faces. With n = 1 there is
  // a vertex and no face.
  for (int j = 0; j + 1 < n; ++j) {
    for (int i = 0; i + 1 < n; ++i) {
      // Points were written row by row and OBJ indices start at 1: with n = 400, i = 0 and j = 1
      // give 401, the first point of the second row. The four corners are then listed in order
      // around the quad.
      const int k = j * n + i + 1;
      text += "f " + std::to_string(k) + " " + std::to_string(k + 1) + " " +
              std::to_string(k + n + 1) + " " + std::to_string(k + n) + "\n";
    }
  }
  return text;
}

// Under a low limit of address space the command ends with one line and exit 1 wherever the
// memory runs out (reading, the scene, the run, the output), or runs through when it does not.
TEST(BadInput, TooLittleMemoryEndsWithOneLineAndWritesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers reserve more address space than any of these limits";
#endif
  const TempDir dir;
  const std::string fg = dir.write("big.obj", sheetObj(400));
  const std::string bg = dir.write("plane.obj", kPlane);
  const std::string out = dir.file("out.obj");
  const std::vector<std::string> names = dir.names();
  int outOfMemory = 0;
  for (const int kilobytes : {50000, 100000, 150000, 300000}) {
    SCOPED_TRACE(kilobytes);
    // The shell sets the limit, in units of 1024 bytes, for itself and what it executes, so the
    // test process keeps its own. The command's path becomes $0 and the rest "$@", which spares
    // quoting them in the script, and exec makes the exit status the command's own.
    const Outcome outcome = testing::runCommand(
        "/bin/sh", {"-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"",
                    VESKEL_CLI_PATH, "--fg", fg, "--bg", bg, "-o", out});
    EXPECT_EQ(outcome.out, "");
    if (outcome.status == 0) {
      // The plane lies above a part of the sheet: the run warns of the points it missed.
      const std::string warning =
          "veskel: warning: 114549 of the 160000 selected points did not move; --missed FILE "
          "lists them\n";
      // The counts follow from kPlane: x up to 1.5 takes 151 columns and y up to 3 takes 301 rows,
      // points on those edges included, so 151 x 301 = 45451 move and 160000 - 45451 = 114549 do
      // not. rfind with position 0 tests a prefix, which leaves the rest of the summary line open.
      EXPECT_EQ(outcome.err.rfind(warning + "veskel: 160000 selected, 45451 moved", 0), 0u)
          << outcome.err;
      EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 2) << outcome.err;
      std::filesystem::remove(out);
    } else {
      ++outOfMemory;
      EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
      EXPECT_EQ(outcome.status, 1);
      // What the memory was needed for depends on where it ran out, so only the start and the end
      // of the line are fixed.
      EXPECT_EQ(outcome.err.rfind("veskel: not enough memory for ", 0), 0u) << outcome.err;
      EXPECT_NE(outcome.err.find("; nothing written\n"), std::string::npos) << outcome.err;
    }
    EXPECT_EQ(dir.names(), names) << "a file was left behind";
  }
  // Without this the test would pass unnoticed if every limit were roomy enough for the run.
  EXPECT_GT(outOfMemory, 0);
}

// A module file cut short or with damaged headers is refused before the dynamic loader maps it
// (which would end the command with SIGBUS where the file is missing): exit 2, one line.
TEST(BadInput, ACutOrDamagedModuleIsRefusedBeforeItIsLoaded) {
  const TempDir dir;
  const std::string fg = dir.write("fg.obj", kTriangle);
  const std::string bg = dir.write("plane.obj", kPlane);
  const std::string out = dir.file("out.obj");
  const std::string module = readBytes(VESKEL_MODULE_PATH);
  // Makes sure that the cut to 4096 bytes, and the shorter ones, really remove something.
  ASSERT_GT(module.size(), 8192u);
  // Overwrites bytes in a fresh copy without changing its length, so a case differs from the real
  // module in that one header field only.
  const auto patched = [&](std::size_t at, std::string bytes) {
    std::string copy = module;
    copy.replace(at, bytes.size(), bytes);
    return copy;
  };
  // The 64-byte ELF header explains the short cuts: 40 bytes end inside it, 100 bytes reach past
  // it but not through the program headers. Patched fields are little-endian, so the 0x40 in the
  // last byte of e_phoff is the highest one and gives an offset of 2^62, far past any file's end.
  // Strings with zero bytes need their explicit lengths.
  const struct {
    const char* name;
    std::string bytes;
    const char* why;  // empty: any reason
  } cases[] = {
      {"empty", "", "file too short"},
      {"cut in the ELF header", module.substr(0, 40), "file too short"},
      {"no ELF file", std::string(100, 'x'), "invalid ELF header"},
      {"cut in the program headers", module.substr(0, 100),
       "truncated or damaged (its program headers)"},
      {"cut to 4096 bytes", module.substr(0, 4096), ""},
      {"cut to a third", module.substr(0, module.size() / 3), ""},
      {"cut by one byte", module.substr(0, module.size() - 1), ""},
      {"32-bit", patched(EI_CLASS, std::string(1, ELFCLASS32)),
       "an ELF file of another word size or byte order"},
      {"another machine", patched(offsetof(Elf64_Ehdr, e_machine), std::string("\x02\x00", 2)),
       "an ELF file for another machine"},
      {"an executable", patched(offsetof(Elf64_Ehdr, e_type), std::string("\x02\x00", 2)),
       "not a shared object"},
      {"program headers past the end",
       patched(offsetof(Elf64_Ehdr, e_phoff), std::string("\x00\x00\x00\x00\x00\x00\x00\x40", 8)),
       "truncated or damaged (its program headers)"},
  };
  const std::string plugin = dir.file("damaged.p");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("damaged.p", c.bytes);
    // Listed after the damaged module is written, so that file is part of what must remain.
    const std::vector<std::string> names = dir.names();
    const Outcome outcome = testing::runCommand(
        VESKEL_CLI_PATH, {"--fg", fg, "--bg", bg, "-o", out, "--plugin", plugin});
    EXPECT_EQ(outcome.status, 2);
    const std::string prefix = "veskel: " + plugin + ": not a loadable module: ";
    // With an empty reason this checks the prefix alone: where the file is cut decides which check
    // finds the damage.
    EXPECT_EQ(outcome.err.rfind(prefix + c.why, 0), 0u) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_EQ(dir.names(), names);
  }
}

// The longest name a file may have is a valid OUT: the temporary file beside it has a short name
// of its own.
TEST(BadInput, AnOutputNameOfTheLongestLengthIsWritten) {
  const TempDir dir;
  const std::string fg = dir.write("fg.obj", kTriangle);
  const std::string bg = dir.write("plane.obj", kPlane);
  // 251 letters and the four of ".obj" make 255 bytes, the usual Linux limit for one name. A
  // temporary name made by adding to this one would be too long to create.
  const std::string name = std::string(255 - 4, 'o') + ".obj";
  const std::string out = dir.file(name);
  const Outcome outcome =
      testing::runCommand(VESKEL_CLI_PATH, {"--fg", fg, "--bg", bg, "-o", out, "-q"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  // The expected names are in sorted order, f before o before p. The exact match also shows that
  // no temporary file stayed behind.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"fg.obj", name, "plane.obj"}));
}

}  // namespace
}  // namespace veskel::cli
