// Text of the input as it may be shown on a terminal: bytes of a file or of the command line
// that are control characters, or no UTF-8, would otherwise act on the terminal (set its title,
// clear the screen) when a message echoes them.
#pragma once

#include <string>
#include <string_view>

namespace veskel::cli {

// `bytes` with every control character (C0, DEL and the C1 controls U+0080 to U+009F) and every
// byte that is not part of well-formed UTF-8 written as \xNN; everything else as it is.
std::string displayText(std::string_view bytes);

// A word of the input for a message: in double quotes, shown as displayText shows it, cut
// after 40 bytes with "..." when longer.
std::string quotedWord(std::string_view word);

}  // namespace veskel::cli
