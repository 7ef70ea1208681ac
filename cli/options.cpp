/*
 * Turns the command line into a filled-in settings value, or into the exit status to end with. The
 * options are first declared on the parser with callbacks that store into one local settings
 * object, so nothing is stored until the parser runs. Text is then checked for form as it arrives:
 * numbers, choices, centre and digits are refused by throwing the parser's own validation error.
 * Once no unknown words remain, the output paths are compared with the inputs and with each other.
 * Errors from both stages end in the same handler, which prints one line and gives 1.
 */
#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

#include "display_text.h"
#include "number_text.h"

namespace veskel::cli {

namespace {

// The strict number of an option value: the whole text, finite.
double optionNumber(const std::string& option, const std::string& text) {
  // The error thrown below passes out through the parser to parseCommandLine, which prints it as a
  // usage error and returns 1.
  const ParsedNumber number = parseNumber(text);
  if (number.status != ParsedNumber::Status::Ok) {
    throw CLI::ValidationError(option, "\"" + text + "\" is not a finite number");
  }
  return number.value;
}

// A number option that is stored only when given; the help shows the panel's own default.
// `typeName` is D for a length in model units, F for a plain factor.
void addNumber(CLI::App& app,
               const std::string& name,
               const std::string& typeName,
               std::optional<double>& target,
               const std::string& help,
               const std::string& panelDefault) {
  // The value is taken as text so that optionNumber judges it instead of the parser's own
  // conversion. The callback runs later, during the parse, so `target` must still be alive then,
  // while the name is copied into it.
  app.add_option_function<std::string>(
         name, [name, &target](const std::string& text) { target = optionNumber(name, text); },
         help)
      ->type_name(typeName)
      ->default_str(panelDefault);
}

// A choice option whose words map onto the panel's item texts.
void addChoice(CLI::App& app,
               const std::string& name,
               std::optional<std::string>& target,
               const std::map<std::string, std::string>& items,
               const std::string& help,
               const std::string& typeName,
               const std::string& panelDefault) {
  // The items and the type name are captured by copy because the callers pass temporaries that are
  // gone when the callback runs; only `target` is held by reference and must outlive the parse.
  app.add_option_function<std::string>(
         name,
         [name, &target, items, typeName](const std::string& word) {
           // The match is exact, so case counts: "Flat" is refused where "flat" is taken.
           const auto item = items.find(word);
           if (item == items.end()) {
             throw CLI::ValidationError(name, "\"" + word + "\" is not one of " + typeName);
           }
           target = item->second;
         },
         help)
      ->type_name(typeName)
      ->default_str(panelDefault);
}

// Cuts the text at its commas, one part for each axis, and gives each part to optionNumber.
Position centerValue(const std::string& text) {
  Position center{};
  std::size_t start = 0;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    const std::size_t comma = text.find(',', start);
    const bool last = axis == 2;
    // A comma must follow the first two parts and none may follow the third. "1,2" fails at the
    // second part, where no comma is found, and "1,2,3,4" at the third, where one still is.
    if (last != (comma == std::string::npos)) {
      throw CLI::ValidationError("--center", "\"" + text + "\" is not three numbers X,Y,Z");
    }
    // For the third part `comma` is npos, so the length is larger than what is left and substr
    // takes the text to its end.
    center[axis] = optionNumber("--center", text.substr(start, comma - start));
    start = comma + 1;
  }
  return center;
}

// --precision: a whole number of significant digits, 1 to kMaxDigits.
int digitsValue(const std::string& text) {
  int digits = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), digits);
  // Comparing `ptr` with the end refuses trailing text such as "6x", and a number too large for
  // int comes back as an error code. 0 is refused too, though ObjWriteSettings uses it for the
  // shortest text: that is had by leaving the option out.
  if (ec != std::errc{} || ptr != text.data() + text.size() || digits < 1 || digits > kMaxDigits) {
    throw CLI::ValidationError("--precision", "\"" + text + "\" is not a whole number from 1 to " +
                                                  std::to_string(kMaxDigits));
  }
  return digits;
}

// The edits (insert, delete or replace a character, swap two neighbours) that turn `a` into `b`.
std::size_t editDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the number of edits between the first i characters of `a` and the first j of `b`;
  // each cell is built from shorter prefixes, so the last one is the answer.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  // Against an empty prefix the distance is the length of the other: all deletions here, all
  // insertions in the next line.
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t replace = d[i - 1][j - 1] + (a[i - 1] != b[j - 1] ? 1 : 0);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, replace});
      // Two swapped neighbours cost one edit instead of two replacements. For "quite" and "quiet"
      // the last cell takes d[3][3] + 1 = 1. The tests on i and j keep the indices two back within
      // the table.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The line for what the parser did not take: the first word that looks like an option, with the
// known option nearest to it when it is close (one edit, or up to one for each three letters),
// or else the first stray argument.
std::string unexpectedArguments(const CLI::App& app) {
  // The caller must have seen that there are leftover words, since the first one is read without a
  // check when none looks like an option.
  const std::vector<std::string> extras = app.remaining();
  // A negative number such as -5 begins with a dash but counts as a stray argument, and so does a
  // lone "-".
  const auto option = std::find_if(extras.begin(), extras.end(), [](const std::string& word) {
    return word.size() > 1 && word[0] == '-' &&
           parseNumber(word).status != ParsedNumber::Status::Ok;
  });
  if (option == extras.end()) return "unexpected argument \"" + extras.front() + "\"";
  // A value joined with '=' is cut off, so "--thicknes=2" is reported and compared without the
  // "=2".
  const std::string typed = option->substr(0, option->find('='));
  const std::string name = typed.substr(typed.find_first_not_of('-'));
  std::string nearest;
  // Starts one above the largest distance accepted, because the test below is strict. "thicknes"
  // has 8 letters, giving 8 / 3 = 2 and a start of 3, so names up to 2 edits away qualify;
  // "thickness" is 1 away.
  std::size_t best = std::max<std::size_t>(1, name.size() / 3) + 1;
  for (const CLI::Option* known : app.get_options()) {
    // Just the long names are compared, so -o and -q are not suggested as such. On a tie the
    // option met first stays.
    for (const std::string& longName : known->get_lnames()) {
      const std::size_t distance = editDistance(name, longName);
      if (distance < best) {
        best = distance;
        nearest = longName;
      }
    }
  }
  return "unknown option " + typed + (nearest.empty() ? "" : "; did you mean --" + nearest + "?");
}

// Compares the files themselves, not the spelling, so a relative path or a link to the same file
// matches. A path that cannot be examined, such as an output not yet made, gives false rather than
// an exception.
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

// Where the output may go: the input is overwritten only when the user asked for it.
void checkOutput(Options& options) {
  // With --in-place and no -o the output becomes the --fg path, so the checks below see the path
  // that will be written.
  if (options.output.empty()) {
    if (!options.inPlace) throw CLI::RequiredError("-o,--output");
    options.output = options.foreground;
  }
  if (!options.inPlace && sameFile(options.output, options.foreground)) {
    throw CLI::ValidationError(
        "-o", "\"" + options.output + "\" is the --fg file; give --in-place to overwrite it");
  }
  if (options.output == kStdoutPath && options.json) {
    throw CLI::ValidationError("--json", "stdout carries the mesh with -o -");
  }
  // This holds with --in-place as well: a --fg file that is also given as --bg cannot be
  // overwritten.
  for (const std::string& background : options.backgrounds) {
    if (sameFile(options.output, background)) {
      throw CLI::ValidationError("-o", "\"" + options.output + "\" is a --bg file");
    }
  }
  if (options.missed.empty()) return;
  const auto missedIs = [&](const std::string& other, const std::string& what) {
    // The text is compared too, because sameFile cannot match two files that do not exist yet: the
    // same new name for -o and --missed is caught here.
    if (sameFile(options.missed, other) || options.missed == other) {
      throw CLI::ValidationError("--missed", "\"" + options.missed + "\" is " + what);
    }
  };
  missedIs(options.output, "the output file");
  missedIs(options.foreground, "the --fg file");
  for (const std::string& background : options.backgrounds) missedIs(background, "a --bg file");
}

}  // namespace

// `options` is declared before `app` because the parser's options and callbacks keep references
// into it and fill it during the parse.
std::variant<Options, int> parseCommandLine(int argc, char** argv) {
  Options options;
  FitFlags& fit = options.fit;
  CLI::App app(
      "veskel --fg FG.obj [--bg BG.obj]... -o OUT.obj [settings] [--select LIST|@FILE]\n"
      "       [--select-group NAME]... [--missed FILE] [--plugin PATH]\n"
      "Moves the selected points of the --fg mesh onto the surface of the --bg meshes with the\n"
      "Veskel plug-in and writes the result. A setting left out keeps the plug-in's default,\n"
      "shown after '='. Warnings go to stderr and never change the exit status. Exit status: 0\n"
      "written; 1 bad usage or input; 2 module failed; 3 the plug-in showed a message or the\n"
      "run was stopped (1 to 3 write nothing).",
      "veskel");
  app.get_formatter()->column_width(34);

  app.add_option("--fg", options.foreground,
                 "Foreground mesh (OBJ, PLY, STL, glTF): its points are fitted")
      ->required()
      ->type_name("FILE");
  app.add_option("--bg", options.backgrounds,
                 "Background mesh giving the target surface; repeat for more layers")
      ->type_name("FILE");
  app.add_option("-o,--output", options.output,
                 "Output, in the --fg file's format; - for stdout (written only on success)")
      ->type_name("FILE");
  app.add_flag("--in-place", options.inPlace,
               "Allow OUT to be the --fg file; without -o, write over it");
  app.add_option_function<std::string>(
         "--select",
         [&options](const std::string& list) {
           // An empty list is a list with an empty item, not the absence of one.
           if (list.empty()) {
             throw CLI::ValidationError("--select",
                                        "\"\" is not a vertex index or a range A-B (with A <= B)");
           }
           options.select = list;
         },
         "Points to fit: all, 1-based vertex indices and ranges such as 1-200,350, or "
         "@FILE to read them from FILE")
      ->type_name("LIST|@FILE")
      ->default_str("all");
  app.add_option("--select-group", options.selectGroups,
                 "Also select the points of the faces under this g or o name (glTF: node "
                 "name); repeatable")
      ->type_name("NAME");
  app.add_option("--fg-node", options.foregroundNodes,
                 "glTF --fg: a mesh node of the foreground layer; repeat for more, in order")
      ->type_name("NAME");
  app.add_option("--bg-node", options.backgroundNodes,
                 "glTF --bg: take only the mesh nodes of this name; repeatable")
      ->type_name("NAME");

  // The word typed and the text stored differ: "pipe" stores " Pipe " with its spaces, which
  // belong to the panel's item text and must not be trimmed.
  addChoice(app, "--mode", fit.mode,
            {{"flat", " Flat "}, {"pipe", " Pipe "}, {"ball", " Ball "}, {"fit", "Fit"}},
            "Mode: along an axis, toward an axis line, toward a centre, or along the normals",
            "flat|pipe|ball|fit", "flat");
  addChoice(app, "--axis", fit.axis, {{"z", " Z "}, {"y", " Y "}, {"x", " X "}},
            "Axis of Flat and Pipe", "z|y|x", "z");
  addChoice(app, "--direction", fit.direction, {{"+", " + "}, {"-", " - "}},
            "Sense of search: + along the axis or toward the centre", "+|-", "+");
  // Only the form of a number is checked for this and the other number options: any finite value
  // is stored, negative ones included.
  addNumber(app, "--thickness", "D", fit.thickness, "Distance kept short of the surface", "0");
  app.add_flag("--not-back", fit.notBack, "Move a point only forward along its line (NotBack)");
  addNumber(app, "--zoom-polygon", "D", fit.zoomPolygon,
            "Push background polygon corners this far out before fitting", "0");
  app.add_flag("--fore-ground", fit.foreGround,
               "With --zoom-polygon: move points that distance, no surface (ForeGround)");
  app.add_option_function<std::string>(
         "--center",
         [&fit](const std::string& text) {
           // "auto" sets just the flag and leaves `center` empty, as the box of the background is
           // not known during parsing.
           fit.centerAuto = text == "auto";
           if (!fit.centerAuto) fit.center = centerValue(text);
         },
         "Centre of Ball, a point of the Pipe axis; auto: the middle of the --bg box")
      ->type_name("X,Y,Z|auto")
      ->default_str("0,0,0");
  addNumber(app, "--magnet", "F", fit.magnet, "Fit: pull toward the nearest surface triangle", "0");
  addNumber(app, "--over-move", "F", fit.overMove,
            "Put back points that moved more than (1 + F) times their neighbours", "0");
  addNumber(app, "--force-move", "F", fit.forceMove, "Drag unmoved neighbours along, constant part",
            "0");
  addNumber(app, "--force-plus", "F", fit.forcePlus, "Drag unmoved neighbours along, ring part",
            "0");
  addNumber(app, "--fall-off", "F", fit.fallOff, "Ratio per ring applied to --force-plus", "1");

  app.add_option_function<std::string>(
         "--normals",
         [&options](const std::string& word) {
           if (word != "recompute" && word != "keep") {
             throw CLI::ValidationError("--normals",
                                        "\"" + word + "\" is not one of recompute|keep");
           }
           options.write.normals = word == "keep" ? ObjWriteSettings::Normals::Keep
                                                  : ObjWriteSettings::Normals::Recompute;
         },
         "vn lines that faces with moved points name: recomputed from the new shape, or kept")
      ->type_name("recompute|keep")
      ->default_str("recompute");
  app.add_option_function<std::string>(
         "--precision",
         [&options](const std::string& text) { options.write.digits = digitsValue(text); },
         "Significant digits of the numbers written anew (default: the shortest exact text)")
      ->type_name("N");

  app.add_option("--plugin", options.plugin, "Plug-in module (default: VESKEL.p beside veskel)")
      ->type_name("PATH");
  // Kept so that --progress can name it as its opposite; giving both is a parse error.
  CLI::Option* quiet =
      app.add_flag("-q,--quiet", options.quiet, "No progress bar, no summary line and no warnings");
  app.add_flag("--progress", options.progress,
               "Show the progress bar even when stderr is no terminal")
      ->excludes(quiet);
  app.add_flag("--json", options.json, "Print the summary as one JSON object on stdout");
  app.add_option("--missed", options.missed,
                 "Write the 1-based indices of the selected points that did not move, one a line")
      ->type_name("FILE");

  // What CLI11 does not know is collected and reported here, naming the nearest option: an
  // unknown word is most often a typo, and is said before anything it makes seem missing.
  app.allow_extras();
  // The line is passed as an argument and not as the format, so a '%' in what the user typed is
  // printed as it is.
  const auto usageError = [](const std::string& line) {
    std::fprintf(stderr, "veskel: %s (see veskel --help)\n", displayText(line).c_str());
    return 1;
  };
  try {
    app.parse(argc, argv);
    // Since extras are allowed, the parse succeeds with unknown words left over, and they must be
    // looked for here. This comes before checkOutput so that a mistyped --output is not reported
    // as a missing one.
    if (!app.remaining().empty()) return usageError(unexpectedArguments(app));
    checkOutput(options);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    // With "--fgg a.obj" the parser throws because --fg is missing, but the leftover word explains
    // it better: "unknown option --fgg; did you mean --fg?". Errors from checkOutput arrive with
    // nothing left over and print their own text.
    if (!app.remaining().empty()) return usageError(unexpectedArguments(app));
    return usageError(error.what());
  }
  return options;
}

}  // namespace veskel::cli
