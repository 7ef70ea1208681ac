// A JSON reader that keeps where each value stands in the text, so that a writer can replace
// one value and keep every other byte; numbers are read exactly (std::from_chars).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veskel::cli {

struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  std::size_t begin = 0;  // the value's text: bytes [begin, end) of the document
  std::size_t end = 0;
  bool boolean = false;
  double number = 0.0;
  std::string string;             // decoded
  std::vector<JsonValue> items;   // an array's items, or an object's member values
  std::vector<std::string> keys;  // an object's member names, one per item, in document order

  bool isNumber() const { return kind == Kind::Number; }
  // The member named `key` (the first of that name), or null; null too when no object.
  const JsonValue* find(std::string_view key) const;
};

// Reads `text` as one JSON value (RFC 8259: no comments, no trailing commas, strict numbers,
// strings of well-formed escapes), nested at most 256 deep. On bad input: nothing, and
// `outError` set to "LINE: what".
std::optional<JsonValue> parseJson(std::string_view text, std::string& outError);

// `text` as a JSON string literal, quotes included: '"', '\' and control characters escaped.
std::string jsonString(std::string_view text);

}  // namespace veskel::cli
