/*
 * Parses JSON text by recursive descent into a tree of values that know their byte ranges, and
 * escapes text back into a string literal. One cursor runs forward through the text: a parse
 * method starts on the first character of its construct and, on success, leaves the cursor just
 * past it. A failure stores its message with the cursor's line and returns false, which the
 * callers pass straight up, so the first error is the one reported and the half-built tree is
 * dropped.
 */
#include "json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <tuple>

namespace veskel::cli {

// Scans linearly, with keys and items running in parallel. The pointer leads into items, so it
// holds only while this value is neither changed nor destroyed.
const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind != Kind::Object) return nullptr;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (keys[k] == key) return &items[k];
  }
  return nullptr;
}

namespace {

// Bounds the recursion of parseValue, and with it the stack that nested input can take. The
// outermost value has depth 0, and depth 256 is still read.
constexpr int kMaxDepth = 256;

class Parser {
 public:
  Parser(std::string_view text, std::string& error) : text_(text), error_(error) {}

  std::optional<JsonValue> run() {
    JsonValue value;
    skipSpace();
    if (!parseValue(value, 0)) return std::nullopt;
    skipSpace();
    if (at_ != text_.size()) {
      fail("text after the JSON value");
      return std::nullopt;
    }
    return value;
  }

 private:
  bool parseValue(JsonValue& value, int depth) {
    if (depth > kMaxDepth) return fail("nested too deep");
    if (at_ == text_.size()) return fail("the text ends where a value should be");
    // The callers have skipped white space by now, so the range covers the value alone and a
    // replacement keeps the spacing around it.
    value.begin = at_;
    const char c = text_[at_];
    bool read = false;
    if (c == '{') {
      read = parseObject(value, depth);
    } else if (c == '[') {
      read = parseArray(value, depth);
    } else if (c == '"') {
      value.kind = JsonValue::Kind::String;
      read = parseString(value.string);
    } else if (c == 't' || c == 'f' || c == 'n') {
      read = parseWord(value);
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      read = parseNumber(value);
    } else {
      return fail("unexpected character where a value should be");
    }
    value.end = at_;
    return read;
  }

  bool parseObject(JsonValue& value, int depth) {
    value.kind = JsonValue::Kind::Object;
    ++at_;
    skipSpace();
    if (at_ < text_.size() && text_[at_] == '}') {
      ++at_;
      return true;
    }
    // The empty object is settled above, so after a comma only another member name will do:
    // {"a":1,} fails at the brace.
    while (true) {
      skipSpace();
      if (at_ == text_.size() || text_[at_] != '"') return fail("expected a member name");
      std::string name;
      if (!parseString(name)) return false;
      skipSpace();
      if (at_ == text_.size() || text_[at_] != ':') return fail("expected ':' after a member name");
      ++at_;
      skipSpace();
      JsonValue member;
      if (!parseValue(member, depth + 1)) return false;
      // Name and value are added together, once both are read, so that keys and items stay the
      // same length.
      value.keys.push_back(std::move(name));
      value.items.push_back(std::move(member));
      skipSpace();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == '}') {
        ++at_;
        return true;
      }
      return fail("expected ',' or '}' in an object");
    }
  }

  bool parseArray(JsonValue& value, int depth) {
    value.kind = JsonValue::Kind::Array;
    ++at_;
    skipSpace();
    if (at_ < text_.size() && text_[at_] == ']') {
      ++at_;
      return true;
    }
    // A closing bracket counts only right after the opening one or after an item: in [1,] it
    // reaches parseValue, which refuses it.
    while (true) {
      skipSpace();
      JsonValue item;
      if (!parseValue(item, depth + 1)) return false;
      value.items.push_back(std::move(item));
      skipSpace();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == ']') {
        ++at_;
        return true;
      }
      return fail("expected ',' or ']' in an array");
    }
  }

  bool parseWord(JsonValue& value) {
    for (const auto& [word, kind, boolean] :
         {std::tuple{std::string_view("true"), JsonValue::Kind::Bool, true},
          std::tuple{std::string_view("false"), JsonValue::Kind::Bool, false},
          std::tuple{std::string_view("null"), JsonValue::Kind::Null, false}}) {
      // Only the word's own length is compared. For truex this reads true, and the x is then
      // refused by the caller as text that does not belong there.
      if (text_.substr(at_, word.size()) == word) {
        value.kind = kind;
        value.boolean = boolean;
        at_ += word.size();
        return true;
      }
    }
    return fail("unexpected word where a value should be");
  }

  // Returns false without setting an error when no digit stands at the cursor; parseNumber words
  // the error.
  bool digits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > start;
  }

  bool parseNumber(JsonValue& value) {
    const std::size_t start = at_;
    if (text_[at_] == '-') ++at_;
    // A leading zero stands alone: 012 is read as 0, and the caller then stumbles over the 1.
    if (at_ < text_.size() && text_[at_] == '0') {
      ++at_;
    } else if (!digits()) {
      return fail("malformed number");
    }
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (!digits()) return fail("malformed number");
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!digits()) return fail("malformed number");
    }
    value.kind = JsonValue::Kind::Number;
    // The grammar is checked by now, so from_chars gets exactly the number's characters and has to
    // use them all.
    const auto [ptr, ec] = std::from_chars(text_.data() + start, text_.data() + at_, value.number);
    if (ec == std::errc::result_out_of_range) {
      // Too small rounds to zero or a subnormal (strtod tells which; this program keeps the C
      // locale); too large has no double.
      value.number = std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr);
      if (!std::isfinite(value.number)) return fail("number too large for a double");
    } else if (ec != std::errc{} || ptr != text_.data() + at_) {
      return fail("malformed number");
    }
    return true;
  }

  // Reads exactly four digits, the highest first. The subtraction cannot wrap, because at_ never
  // passes the end of the text.
  bool hex(uint32_t& out) {
    if (text_.size() - at_ < 4) return fail("malformed \\u escape");
    out = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text_[at_++];
      out <<= 4;
      if (c >= '0' && c <= '9') {
        out |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        out |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        out |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return fail("malformed \\u escape");
      }
    }
    return true;
  }

  // Splits the code into groups of six bits behind a lead byte that tells the length: 0xE9 becomes
  // C3 A9. Surrogates never get here, since parseString joins pairs and refuses lone ones.
  static void appendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // Only appends, so the caller has to pass an empty string.
  bool parseString(std::string& out) {
    ++at_;  // the opening quote
    while (true) {
      if (at_ == text_.size()) return fail("the text ends inside a string");
      const char c = text_[at_];
      if (c == '"') {
        ++at_;
        return true;
      }
      // Where char is signed, the bytes of a UTF-8 sequence are negative and would count as
      // control characters without the cast.
      if (static_cast<unsigned char>(c) < 0x20) return fail("a control character inside a string");
      if (c != '\\') {
        out += c;
        ++at_;
        continue;
      }
      ++at_;
      if (at_ == text_.size()) return fail("the text ends inside a string");
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t code = 0;
          if (!hex(code)) return false;
          if (code >= 0xD800 && code < 0xDC00) {
            uint32_t low = 0;
            if (text_.substr(at_, 2) != "\\u") return fail("a lone surrogate in a \\u escape");
            at_ += 2;
            if (!hex(low)) return false;
            if (low < 0xDC00 || low >= 0xE000) return fail("a lone surrogate in a \\u escape");
            // Each surrogate carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code < 0xE000) {
            return fail("a lone surrogate in a \\u escape");
          }
          appendUtf8(out, code);
          break;
        }
        default:
          return fail("unknown escape in a string");
      }
    }
  }

  void skipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  // Returns false so that a method can report and leave in one statement. Lines are counted only
  // here, so a good text costs nothing for them.
  bool fail(const char* what) {
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(
                text_.begin(),
                text_.begin() + static_cast<std::ptrdiff_t>(std::min(at_, text_.size())), '\n'));
    error_ = std::to_string(line) + ": " + what;
    return false;
  }

  // A view, not a copy: the text must outlive the parser, and the values' ranges are offsets into
  // it.
  std::string_view text_;
  std::string& error_;
  // The next unread byte; it may equal the size, so it is compared with that before a character is
  // read.
  std::size_t at_ = 0;
};

}  // namespace

std::optional<JsonValue> parseJson(std::string_view text, std::string& outError) {
  return Parser(text, outError).run();
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace veskel::cli
