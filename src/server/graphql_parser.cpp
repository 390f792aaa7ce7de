// A recursive-descent parser for the GraphQL subset in graphql_parser.h: a lexer that yields one token at a
// time and a parser that holds one token of lookahead. Inside this file errors are thrown as ParseError, which
// keeps the grammar functions readable; parse_document is the one place that catches them and returns the
// message.

#include "server/graphql_parser.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "core/unicode.h"

namespace sayvo::server::graphql {
namespace {

// Thrown by fail() anywhere in the lexer or parser and caught only in parse_document, which turns
// its message into the error result.
struct ParseError {
  std::string message;
};

// Byte length of the well-formed UTF-8 sequence at `pos` (Unicode's table 3-7: no overlongs, no surrogates,
// nothing past U+10FFFF), or 0. core/unicode only says whether a whole text is valid; the message here needs
// the offset of the first bad byte.
std::size_t utf8_length(std::string_view text, std::size_t pos) {
  // Any index past the end reads as 0, which fails every continuation test, so a sequence cut
  // short by the end of the text yields 0 rather than reading out of bounds.
  const auto byte = [&](std::size_t i) -> unsigned {
    return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0u;
  };
  const auto continues = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    return byte(i) >= low && byte(i) <= high;
  };
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  // C0 and C1 are refused as leads because they could only start overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) return continues(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // After E0 the second byte must be A0..BF (no overlong three-byte forms); after ED it must be
    // 80..9F, which keeps out the surrogates D800..DFFF.
    const bool second = continues(1, lead == 0xE0 ? 0xA0 : 0x80, lead == 0xED ? 0x9F : 0xBF);
    return second && continues(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // After F0 the second byte must be 90..BF (no overlong four-byte forms); after F4 it must be
    // 80..8F, so nothing above U+10FFFF gets through.
    const bool second = continues(1, lead == 0xF0 ? 0x90 : 0x80, lead == 0xF4 ? 0x8F : 0xBF);
    return second && continues(2) && continues(3) ? 4 : 0;
  }
  return 0;
}

// "line:column", both from 1; columns count Unicode scalars and "\r\n" ends one line, not two. Computed only
// when a message needs it, so the lexer does not track it per character.
std::string position(std::string_view source, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset && i < source.size(); ++i) {
    const char c = source[i];
    const bool crlf_start = c == '\r' && i + 1 < source.size() && source[i + 1] == '\n';
    if (c == '\n' || (c == '\r' && !crlf_start)) {
      ++line;
      column = 1;
    } else if (!crlf_start && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return std::to_string(line) + ":" + std::to_string(column);
}

// The [[noreturn]] lets callers such as Lexer::next and Parser::document end without a return
// statement after an error call.
[[noreturn]] void fail(std::string_view source, std::size_t offset, std::string_view kind, std::string_view detail) {
  throw ParseError{std::string(kind) + " at " + position(source, offset) + ": " + std::string(detail) + "."};
}

// Source text as messages show it: quoted, and cut short so a 16 KB name does not fill the message.
std::string quoted(std::string_view text) {
  constexpr std::size_t kMaxShownBytes = 24;
  if (text.size() <= kMaxShownBytes) return "\"" + std::string(text) + "\"";
  std::size_t cut = kMaxShownBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return "\"" + std::string(text.substr(0, cut)) + "...\"";
}

std::string code_point_name(char32_t c) {
  char buffer[16];
  // At least four upper-case hex digits, so a bell character reads "U+0007".
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
  return buffer;
}

// ASCII only; a byte of 0x80 or above is never a digit or a name character.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_start(char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_name_continue(char c) { return is_name_start(c) || is_digit(c); }
// Excludes space, DEL and every byte of 0x80 or above, whether char is signed or not; messages
// quote only such characters and name all others by code point.
bool is_printable_ascii(char c) { return c > ' ' && c < 0x7F; }

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// The value of a block string from its raw text: the indentation common to all lines but the first is removed,
// then leading and trailing blank lines.
std::string block_string_value(std::string_view raw) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Splits at "\n", "\r" and "\r\n"; the extra pass at i == raw.size() emits the last line, so
  // text ending in a terminator yields a final empty line.
  for (std::size_t i = 0; i <= raw.size(); ++i) {
    if (i < raw.size() && raw[i] != '\n' && raw[i] != '\r') continue;
    lines.push_back(raw.substr(start, i - start));
    if (i + 1 < raw.size() && raw[i] == '\r' && raw[i + 1] == '\n') ++i;
    start = i + 1;
  }
  std::optional<std::size_t> common_indent;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // find_first_not_of gives npos on a blank line; clamping to the size lets the next test leave
    // blank lines out of the common indent.
    const std::size_t indent = std::min(lines[i].find_first_not_of(" \t"), lines[i].size());
    if (indent < lines[i].size()) common_indent = std::min(common_indent.value_or(indent), indent);
  }
  for (std::size_t i = 1; i < lines.size() && common_indent; ++i)
    lines[i].remove_prefix(std::min(*common_indent, lines[i].size()));
  auto first = lines.begin();
  auto last = lines.end();
  while (first != last && is_blank(*first)) ++first;
  while (last != first && is_blank(*(last - 1))) --last;
  std::string value;
  for (auto line = first; line != last; ++line) {
    if (line != first) value += '\n';
    value += *line;
  }
  return value;
}

enum class TokenKind { end, punctuator, name, int_value, float_value, string_value, block_string };

struct Token {
  TokenKind kind = TokenKind::end;
  // A view into the source, so every token is only valid while the document text it came from
  // lives.
  std::string_view text;  // the source text of the token
  std::size_t offset = 0;
  // Left default-constructed for names, punctuators and the end token.
  Json literal;  // the value of a number or string token
};

std::string describe(const Token& token) {
  switch (token.kind) {
    // String tokens are described by kind rather than echoed, so their content never appears in a
    // message.
    case TokenKind::end: return "the end of the document";
    case TokenKind::string_value: return "a string";
    case TokenKind::block_string: return "a block string";
    default: return quoted(token.text);
  }
}

// Expects a document already checked for size and UTF-8.
class Lexer {
 public:
  explicit Lexer(std::string_view source) : source_(source) {}

  Token next() {
    skip_ignored();
    // The end token repeats at the same offset on every later call.
    if (pos_ >= source_.size()) return Token{TokenKind::end, {}, pos_, {}};
    const char c = source_[pos_];
    // "..." is tested first; '.' on its own is not in the punctuator set and falls through to the
    // unexpected-character error.
    if (rest().starts_with("...")) return take(TokenKind::punctuator, 3);
    if (std::string_view("!$&():=@[]{|}").find(c) != std::string_view::npos) return take(TokenKind::punctuator, 1);
    if (is_name_start(c)) {
      std::size_t length = 1;
      while (pos_ + length < source_.size() && is_name_continue(source_[pos_ + length])) ++length;
      return take(TokenKind::name, length);
    }
    // A leading '-' always goes to number(), so a '-' that starts no valid number is reported as
    // an invalid number.
    if (c == '-' || is_digit(c)) return number();
    // Must come before the single '"' test, or a block string would lex as an empty string
    // followed by another string.
    if (rest().starts_with("\"\"\"")) return block_string();
    if (c == '"') return string();
    // Relies on parse_document having validated the UTF-8, so the length here is never 0 and the
    // conversion yields at least one scalar.
    const char32_t scalar = unicode::to_utf32(source_.substr(pos_, utf8_length(source_, pos_)))[0];
    error(pos_, "unexpected character " +
                    (is_printable_ascii(c) ? quoted(std::string_view(&c, 1)) : code_point_name(scalar)));
  }

 private:
  std::string_view rest() const { return source_.substr(pos_); }
  char peek() const { return pos_ < source_.size() ? source_[pos_] : '\0'; }

  [[noreturn]] void error(std::size_t offset, std::string_view detail) const {
    fail(source_, offset, "Syntax error", detail);
  }

  // White space, line terminators, commas, comments and byte order marks carry no meaning.
  void skip_ignored() {
    while (pos_ < source_.size()) {
      const char c = source_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',') {
        ++pos_;
      } else if (rest().starts_with("\xEF\xBB\xBF")) {
        pos_ += 3;
      } else if (c == '#') {
        while (pos_ < source_.size() && source_[pos_] != '\n' && source_[pos_] != '\r') ++pos_;
      } else {
        return;
      }
    }
  }

  Token take(TokenKind kind, std::size_t length) {
    Token token{kind, source_.substr(pos_, length), pos_, {}};
    pos_ += length;
    return token;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, not followed by a digit, "." or a name character.
  Token number() {
    const std::size_t start = pos_;
    bool is_float = false;
    if (peek() == '-') ++pos_;
    if (peek() == '0') {
      ++pos_;
    } else if (is_digit(peek())) {
      skip_digits();
    } else {
      bad_number(start);
    }
    if (peek() == '.') {
      ++pos_;
      if (!is_digit(peek())) bad_number(start);
      skip_digits();
      is_float = true;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!is_digit(peek())) bad_number(start);
      skip_digits();
      is_float = true;
    }
    // A trailing digit also fails here, which is how a leading zero is refused: "007" lexes '0'
    // and then finds '0'.
    if (peek() == '.' || is_name_continue(peek())) bad_number(start);

    Token token{
        is_float ? TokenKind::float_value : TokenKind::int_value, source_.substr(start, pos_ - start), start, {}};
    const char* first = token.text.data();
    const char* last = first + token.text.size();
    std::errc status{};
    if (is_float) {
      double value = 0;
      status = std::from_chars(first, last, value).ec;
      token.literal = value;
    } else {
      std::int64_t value = 0;
      status = std::from_chars(first, last, value).ec;
      token.literal = value;
    }
    // from_chars reports result_out_of_range for an integer beyond int64, e.g.
    // "9223372036854775808", and for a float like "1e999"; the whole token was already checked
    // against the grammar, so no other failure can occur.
    if (status != std::errc{}) error(start, "the number " + quoted(token.text) + " is out of range");
    return token;
  }

  void skip_digits() {
    while (is_digit(peek())) ++pos_;
  }

  [[noreturn]] void bad_number(std::size_t start) const {
    // Includes the offending character in the quote when it is printable, so "12a" is shown as
    // "12a" rather than "12".
    const std::size_t end = is_printable_ascii(peek()) ? pos_ + 1 : pos_;
    error(start, "invalid number " + quoted(source_.substr(start, end - start)));
  }

  [[noreturn]] void control_character() const {
    error(pos_, "strings may not hold the control character " + code_point_name(static_cast<char32_t>(peek())));
  }

  Token string() {
    // The opening quote is skipped; start still points at it for the "unterminated string" message
    // and the token text.
    const std::size_t start = pos_++;
    std::string value;
    for (;;) {
      const char c = peek();
      // A line terminator inside a quoted string ends it in error; only block strings may span
      // lines.
      if (pos_ >= source_.size() || c == '\n' || c == '\r') error(start, "unterminated string");
      if (c == '"') break;
      if (c == '\\') {
        // A backslash at the very end of the document is treated like one before a newline, giving
        // "unterminated string" rather than a bad escape.
        const char letter = pos_ + 1 < source_.size() ? source_[pos_ + 1] : '\n';
        if (letter == '\n' || letter == '\r') error(start, "unterminated string");
        escape(value);
        continue;
      }
      // Tab is the one control character allowed; bytes of 0x80 and above are copied unchanged
      // because the document is already known to be valid UTF-8.
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') control_character();
      value += c;
      ++pos_;
    }
    ++pos_;
    return Token{TokenKind::string_value, source_.substr(start, pos_ - start), start, Json(std::move(value))};
  }

  void escape(std::string& value) {
    const std::size_t start = pos_;
    // pos_ is on the backslash here; kEscaped and kMeaning are parallel, so the letter's index
    // picks its meaning.
    const char letter = pos_ + 1 < source_.size() ? source_[pos_ + 1] : '\0';
    static constexpr std::string_view kEscaped = "\"\\/bfnrt";
    static constexpr std::string_view kMeaning = "\"\\/\b\f\n\r\t";
    if (const std::size_t index = kEscaped.find(letter); letter != '\0' && index != std::string_view::npos) {
      value += kMeaning[index];
      pos_ += 2;
    } else if (letter == 'u') {
      unicode::append_utf8(value, unicode_escape());
    } else {
      // Shows the backslash and letter when the letter is printable, otherwise only the backslash.
      error(start, "invalid escape sequence " + quoted(source_.substr(start, is_printable_ascii(letter) ? 2 : 1)));
    }
  }

  // One scalar from "\uXXXX", "\u{X...}" or a surrogate pair of them; a lone surrogate has no UTF-8 form.
  char32_t unicode_escape() {
    const std::size_t start = pos_;
    const char32_t lead = escaped_code_unit();
    if (lead >= 0xD800 && lead <= 0xDBFF && rest().starts_with("\\u")) {
      const std::size_t after_lead = pos_;
      const char32_t trail = escaped_code_unit();
      if (trail >= 0xDC00 && trail <= 0xDFFF) return 0x10000 + ((lead - 0xD800) << 10) + (trail - 0xDC00);
      // If the second escape is not a low surrogate, the lexer rewinds to just after the lead,
      // which the next check then refuses as a lone surrogate.
      pos_ = after_lead;
    }
    if (lead >= 0xD800 && lead <= 0xDFFF)
      error(start, "invalid Unicode escape " + quoted(source_.substr(start, pos_ - start)) + " (a lone surrogate)");
    return lead;
  }

  char32_t escaped_code_unit() {
    const std::size_t start = pos_;
    pos_ += 2;  // "\u"
    char32_t value = 0;
    // The quoted snippet takes in the next character when it is printable and not '"', so the
    // message shows where the escape went wrong.
    const auto fail_here = [&] {
      const std::size_t end = is_printable_ascii(peek()) && peek() != '"' ? pos_ + 1 : pos_;
      error(start, "invalid Unicode escape " + quoted(source_.substr(start, end - start)));
    };
    if (peek() == '{') {
      ++pos_;
      std::size_t digits = 0;
      for (; hex_value(peek()) >= 0; ++pos_, ++digits) {
        value = value * 16 + static_cast<char32_t>(hex_value(peek()));
        // Checked after every digit, so a long run of hex digits fails as soon as it passes
        // U+10FFFF instead of overflowing value.
        if (value > 0x10FFFF) fail_here();
      }
      if (digits == 0 || peek() != '}') fail_here();
      ++pos_;
      return value;
    }
    // The plain form needs exactly four hex digits; a fifth is not consumed and becomes ordinary
    // string content.
    for (int digit = 0; digit < 4; ++digit, ++pos_) {
      if (hex_value(peek()) < 0) fail_here();
      value = value * 16 + static_cast<char32_t>(hex_value(peek()));
    }
    return value;
  }

  Token block_string() {
    const std::size_t start = pos_;
    pos_ += 3;
    std::string raw;
    for (;;) {
      if (pos_ >= source_.size()) error(start, "unterminated block string");
      if (rest().starts_with("\"\"\"")) break;
      // \""" is the only escape in a block string; any other backslash stays in the raw text as
      // written.
      if (rest().starts_with("\\\"\"\"")) {
        raw += "\"\"\"";
        pos_ += 4;
        continue;
      }
      const char c = peek();
      // Tab and line terminators are allowed; other control characters are refused as in quoted
      // strings.
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') control_character();
      raw += c;
      ++pos_;
    }
    pos_ += 3;
    return Token{TokenKind::block_string, source_.substr(start, pos_ - start), start, Json(block_string_value(raw))};
  }

  std::string_view source_;
  std::size_t pos_ = 0;
};

class Parser {
 public:
  // Reads the first token at once, so token_ always holds the current lookahead from here on.
  explicit Parser(std::string_view source) : source_(source), lexer_(source) { advance(); }

  Operation document() {
    Operation operation = parse_operation();
    if (token_.kind == TokenKind::end) return operation;
    // After a complete operation, a following fragment or operation gets a specific message
    // instead of a generic syntax error.
    if (is_name("fragment")) unsupported("fragments are not supported");
    if (is_punctuator("{") || is_name("query") || is_name("mutation") || is_name("subscription"))
      unsupported("a document may hold only one operation");
    expected("the end of the document");
  }

 private:
  void advance() { token_ = lexer_.next(); }
  bool is_punctuator(std::string_view text) const {
    return token_.kind == TokenKind::punctuator && token_.text == text;
  }
  bool is_name(std::string_view text) const { return token_.kind == TokenKind::name && token_.text == text; }

  [[noreturn]] void expected(std::string_view what) const {
    fail(source_, token_.offset, "Syntax error", "expected " + std::string(what) + ", found " + describe(token_));
  }
  [[noreturn]] void unsupported(std::string_view what) const {
    fail(source_, token_.offset, "Unsupported feature", what);
  }

  void expect(std::string_view punctuator) {
    // Both expect and expect_name consume the token only on success; on failure the message names
    // the token that was found.
    if (!is_punctuator(punctuator)) expected(quoted(punctuator));
    advance();
  }

  std::string expect_name() {
    if (token_.kind != TokenKind::name) expected("a name");
    std::string name(token_.text);
    advance();
    return name;
  }

  void refuse_directives() const {
    if (is_punctuator("@")) unsupported("directives are not supported");
  }

  Operation parse_operation() {
    Operation operation;
    if (is_punctuator("{")) {
      // The shorthand form leaves type at its default, query, and has no name or variables.
      operation.selections = selection_set(1);
      return operation;
    }
    if (is_name("query")) {
      operation.type = OperationType::query;
    } else if (is_name("mutation")) {
      operation.type = OperationType::mutation;
    } else if (is_name("subscription")) {
      unsupported("subscriptions are not supported");
    } else if (is_name("fragment")) {
      unsupported("fragments are not supported");
    } else {
      expected("\"query\", \"mutation\" or \"{\"");
    }
    advance();
    // The name is optional, so a name here is taken only when the next token is one.
    if (token_.kind == TokenKind::name) operation.name = expect_name();
    if (is_punctuator("(")) operation.variables = variable_definitions();
    refuse_directives();
    operation.selections = selection_set(1);
    return operation;
  }

  std::vector<VariableDefinition> variable_definitions() {
    advance();  // "("
    std::vector<VariableDefinition> definitions;
    // The do-while needs at least one definition, so "()" fails at expect("$").
    do {
      expect("$");
      // Taken before expect_name advances, so a duplicate is reported at the name, not at the
      // token after it.
      const std::size_t name_offset = token_.offset;
      VariableDefinition definition{expect_name(), {}};
      for (const VariableDefinition& earlier : definitions)
        if (earlier.name == definition.name)
          fail(source_, name_offset, "Invalid document", "the variable \"$" + definition.name + "\" is defined twice");
      expect(":");
      definition.type = type();
      if (is_punctuator("=")) unsupported("default values for variables are not supported");
      refuse_directives();
      definitions.push_back(std::move(definition));
    } while (!is_punctuator(")"));
    advance();
    return definitions;
  }

  // Types nest only through list brackets, so counting them replaces recursion.
  std::string type() {
    std::string text;
    std::size_t open_lists = 0;
    // Worked case: "[[ID!]]!" opens two lists and reads "[[ID", then the loop yields "[[ID!",
    // "[[ID!]", "[[ID!]]" and finally "[[ID!]]!" once the open count reaches 0.
    for (; is_punctuator("["); advance(), ++open_lists) text += '[';
    text += expect_name();
    for (;;) {
      if (is_punctuator("!")) {
        text += '!';
        advance();
      }
      if (open_lists == 0) return text;
      expect("]");
      text += ']';
      --open_lists;
    }
  }

  // `depth` counts selection sets from the operation's own, which is 1.
  std::vector<Field> selection_set(std::size_t depth) {
    if (!is_punctuator("{")) expected("\"{\"");
    // Checked before advancing, so the error points at the "{" that would open level
    // kMaxSelectionDepth + 1; this also bounds the recursion through field().
    if (depth > kMaxSelectionDepth)
      fail(source_, token_.offset, "Too deeply nested",
           "selection sets may nest at most " + std::to_string(kMaxSelectionDepth) + " levels deep");
    advance();
    // An empty selection set is refused.
    if (is_punctuator("}")) expected("at least one field");
    std::vector<Field> fields;
    do {
      fields.push_back(field(depth));
    } while (!is_punctuator("}"));
    advance();
    return fields;
  }

  Field field(std::size_t depth) {
    if (is_punctuator("...")) unsupported("fragments are not supported");
    Field field;
    field.name = expect_name();
    if (is_punctuator(":")) {
      advance();
      // With "alias: name", the first name read was the alias: exchange stores the second name in
      // field.name and returns the first for alias.
      field.alias = std::exchange(field.name, expect_name());
    } else {
      field.alias = field.name;
    }
    if (is_punctuator("(")) field.arguments = arguments();
    refuse_directives();
    if (is_punctuator("{")) field.selections = selection_set(depth + 1);
    return field;
  }

  std::vector<Argument> arguments() {
    advance();  // "("
    std::vector<Argument> arguments;
    do {
      const std::size_t name_offset = token_.offset;
      Argument argument{expect_name(), {}};
      for (const Argument& earlier : arguments)
        if (earlier.name == argument.name)
          fail(source_, name_offset, "Invalid document", "the argument \"" + argument.name + "\" is given twice");
      expect(":");
      argument.value = value();
      arguments.push_back(std::move(argument));
    } while (!is_punctuator(")"));
    advance();
    return arguments;
  }

  Value value() {
    Value value;
    switch (token_.kind) {
      case TokenKind::punctuator:
        if (is_punctuator("[")) unsupported("list values are not supported");
        if (is_punctuator("{")) unsupported("object values are not supported");
        // Of the punctuators only "$" starts a value; the rest fall through to the "expected a
        // value" error.
        if (!is_punctuator("$")) break;
        advance();
        value.variable = expect_name();
        return value;
      case TokenKind::int_value:
      case TokenKind::float_value:
      case TokenKind::string_value:
      case TokenKind::block_string:
        // Moving is harmless because advance() replaces token_ on the next line.
        value.literal = std::move(token_.literal);
        advance();
        return value;
      case TokenKind::name:
        if (is_name("true") || is_name("false")) {
          value.literal = is_name("true");
        } else if (!is_name("null")) {
          // null leaves literal default-constructed, while true and false become booleans and any
          // other name is kept as its text.
          value.literal = std::string(token_.text);  // an enum value
        }
        advance();
        return value;
      case TokenKind::end: break;
    }
    expected("a value");
  }

  std::string_view source_;
  Lexer lexer_;
  Token token_;
};

}  // namespace

std::expected<Operation, std::string> parse_document(std::string_view source) {
  // The size limit is checked first, so the UTF-8 scan and the parse never run on an oversized
  // document.
  if (source.size() > kMaxDocumentBytes)
    return std::unexpected("The document is " + std::to_string(source.size()) + " bytes long; at most " +
                           std::to_string(kMaxDocumentBytes) + " bytes are accepted.");
  // Walks the whole text so the Lexer can assume valid UTF-8 and the message can give the position
  // of the first bad byte.
  for (std::size_t pos = 0; pos < source.size();) {
    const std::size_t length = utf8_length(source, pos);
    if (length == 0)
      return std::unexpected("Encoding error at " + position(source, pos) + ": the document is not valid UTF-8.");
    pos += length;
  }
  // Only ParseError is caught; every grammar failure goes through fail(), so each one becomes a
  // returned message.
  try {
    return Parser(source).document();
  } catch (const ParseError& error) {
    return std::unexpected(error.message);
  }
}

}  // namespace sayvo::server::graphql
