// The GraphQL subset parser: the app's own documents parsed to the right tree, the literals, every refusal with
// its message and position, the size and depth limits, and mangled input that must never crash it.

#include "server/graphql_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace sayvo::server::graphql {
namespace {

// Parses a document that must be accepted. On failure the expectation logs the document and the
// parser's message. The test then gets an empty Operation from value_or, so later checks fail on
// empty fields instead of throwing from value() on an error result.
Operation parse_ok(std::string_view document) {
  auto parsed = parse_document(document);
  EXPECT_TRUE(parsed.has_value()) << document << "\n  -> " << parsed.error();
  return parsed.value_or(Operation{});
}

// Counterpart for documents that must be refused: returns the parser's message, or an empty string
// if parsing unexpectedly succeeded, so the caller's substring or equality check fails instead of
// reading an error that isn't there.
std::string parse_error(std::string_view document) {
  auto parsed = parse_document(document);
  EXPECT_FALSE(parsed.has_value()) << document;
  return parsed ? std::string() : parsed.error();
}

// The variable is stored without its "$": the login case writes "$e" in the document and expects
// "e" here.
void expect_variable_argument(const Argument& argument, std::string_view name, std::string_view variable) {
  EXPECT_EQ(argument.name, name);
  EXPECT_EQ(argument.value.variable, std::optional<std::string>(variable));
}

// Checks that fields are plain leaves in the given order. The alias equals the name when none is
// written, and there are no arguments and no sub-selection. Asserting the size first keeps the
// loop from indexing past the end of fields.
void expect_leaves(const std::vector<Field>& fields, const std::vector<std::string>& names) {
  ASSERT_EQ(fields.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(fields[i].name, names[i]);
    EXPECT_EQ(fields[i].alias, names[i]);
    EXPECT_TRUE(fields[i].arguments.empty());
    EXPECT_TRUE(fields[i].selections.empty());
  }
}

// The login and register payloads share one shape: { token user { id email name } }.
void expect_session_payload(const Field& field) {
  // Asserting the count before indexing keeps selections[0] and [1] in range when the tree has the
  // wrong shape.
  ASSERT_EQ(field.selections.size(), 2u);
  EXPECT_EQ(field.selections[0].name, "token");
  EXPECT_TRUE(field.selections[0].selections.empty());
  EXPECT_EQ(field.selections[1].name, "user");
  expect_leaves(field.selections[1].selections, {"id", "email", "name"});
}

// An anonymous mutation, so op.name is empty. Variable types are kept as source text such as
// "String!", and arguments keep document order.
TEST(GraphqlParser, LoginMutationAsTheAppSendsIt) {
  Operation op =
      parse_ok("mutation($e:String!,$p:String!){ login(email:$e,password:$p){ token user{ id email name } } }");
  EXPECT_EQ(op.type, OperationType::mutation);
  EXPECT_FALSE(op.name);
  ASSERT_EQ(op.variables.size(), 2u);
  EXPECT_EQ(op.variables[0].name, "e");
  EXPECT_EQ(op.variables[0].type, "String!");
  EXPECT_EQ(op.variables[1].name, "p");
  EXPECT_EQ(op.variables[1].type, "String!");
  ASSERT_EQ(op.selections.size(), 1u);
  const Field& login = op.selections[0];
  EXPECT_EQ(login.name, "login");
  EXPECT_EQ(login.alias, "login");
  ASSERT_EQ(login.arguments.size(), 2u);
  expect_variable_argument(login.arguments[0], "email", "e");
  expect_variable_argument(login.arguments[1], "password", "p");
  expect_session_payload(login);
}

// Same payload shape as login, with a third variable; the middle one is checked to show variables
// and arguments keep document order.
TEST(GraphqlParser, RegisterMutationAsTheAppSendsIt) {
  Operation op = parse_ok(
      "mutation($e:String!,$n:String!,$p:String!){ register(email:$e,name:$n,password:$p){ token user{ id email "
      "name } } }");
  EXPECT_EQ(op.type, OperationType::mutation);
  ASSERT_EQ(op.variables.size(), 3u);
  EXPECT_EQ(op.variables[1].name, "n");
  EXPECT_EQ(op.variables[1].type, "String!");
  ASSERT_EQ(op.selections.size(), 1u);
  const Field& reg = op.selections[0];
  EXPECT_EQ(reg.name, "register");
  ASSERT_EQ(reg.arguments.size(), 3u);
  expect_variable_argument(reg.arguments[0], "email", "e");
  expect_variable_argument(reg.arguments[1], "name", "n");
  expect_variable_argument(reg.arguments[2], "password", "p");
  expect_session_payload(reg);
}

// A document that opens directly with "{" is a shorthand query: type query, no name, no variables.
// "__typename" shows that names may begin with underscores.
TEST(GraphqlParser, ShorthandQueriesAsTheAppSendsThem) {
  Operation me = parse_ok("{ me { id email name } }");
  EXPECT_EQ(me.type, OperationType::query);
  EXPECT_FALSE(me.name);
  EXPECT_TRUE(me.variables.empty());
  ASSERT_EQ(me.selections.size(), 1u);
  EXPECT_EQ(me.selections[0].name, "me");
  expect_leaves(me.selections[0].selections, {"id", "email", "name"});

  Operation typename_only = parse_ok("{ __typename }");
  EXPECT_EQ(typename_only.type, OperationType::query);
  expect_leaves(typename_only.selections, {"__typename"});
}

TEST(GraphqlParser, NamesAliasesAndIgnoredText) {
  // A name after the keyword fills op.name; anonymous operations leave it empty.
  Operation named = parse_ok("query Me { me { id } }");
  EXPECT_EQ(named.type, OperationType::query);
  EXPECT_EQ(named.name, std::optional<std::string>("Me"));

  // Aliases are accepted with or without spaces around the colon, at the top level and inside a
  // sub-selection. The field name stays separate from the alias.
  Operation aliased = parse_ok("{ a: me { id } b : me { theId: id } }");
  ASSERT_EQ(aliased.selections.size(), 2u);
  EXPECT_EQ(aliased.selections[0].alias, "a");
  EXPECT_EQ(aliased.selections[0].name, "me");
  EXPECT_EQ(aliased.selections[1].alias, "b");
  EXPECT_EQ(aliased.selections[1].selections[0].alias, "theId");
  EXPECT_EQ(aliased.selections[1].selections[0].name, "id");

  // A byte order mark, comments, commas, CRLF and tabs are all ignored, and keywords are ordinary field names.
  Operation noisy = parse_ok(
      "\xEF\xBB\xBF# leading comment\r\nmutation Save ( $ids : [ ID! ] ! , , $n:Int)# trailing\r\n{\t"
      "query, mutation(x: $n,), fragment }");
  EXPECT_EQ(noisy.type, OperationType::mutation);
  EXPECT_EQ(noisy.name, std::optional<std::string>("Save"));
  ASSERT_EQ(noisy.variables.size(), 2u);
  EXPECT_EQ(noisy.variables[0].name, "ids");
  // Type text is stored with whitespace dropped: "[ ID! ] !" becomes "[ID!]!". The doubled comma
  // between variables and the trailing comma in "(x: $n,)" are both accepted.
  EXPECT_EQ(noisy.variables[0].type, "[ID!]!");
  EXPECT_EQ(noisy.variables[1].type, "Int");
  ASSERT_EQ(noisy.selections.size(), 3u);
  EXPECT_EQ(noisy.selections[1].name, "mutation");
  expect_variable_argument(noisy.selections[1].arguments.at(0), "x", "n");
  EXPECT_EQ(noisy.selections[2].name, "fragment");

  // Nested list types keep every bracket and inner "!" in order.
  EXPECT_EQ(parse_ok("query($m: [[Int]!]) { a }").variables.at(0).type, "[[Int]!]");
}

// Each source is placed as the only argument in "{ f(v: ... ) }", so only the value grammar varies
// between cases. Integers stay integers, while a fraction or exponent gives a double. Bare names
// other than true, false and null stay strings, and "trueish" shows keywords match only as whole
// words.
TEST(GraphqlParser, Literals) {
  struct Case {
    const char* source;
    Json expected;
  };
  // Block strings drop their blank first and last lines and the indentation common to the other
  // lines. "\n    hello\n      world\n    " loses four spaces from each line and becomes "hello\n
  // world". The first line's own indentation is kept, as in "  first", and CRLF becomes "\n".
  // Inside a block only \""" is an escape, so "\n" stays a backslash and an n.
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"("")", ""},
      {R"("q\" b\\ s\/ \b\f\n\r\t")", "q\" b\\ s/ \b\f\n\r\t"},
      {R"("caf\u00e9 \u00E9")", "caf\u00e9 \u00e9"},
      {R"("\uD83D\uDE00 \u{1F600} \u{41}")", "\U0001F600 \U0001F600 A"},
      {"\"h\xC3\xA9llo \xE2\x82\xAC\ttab\"", "h\u00e9llo \u20ac\ttab"},
      {R"("""plain block""")", "plain block"},
      {"\"\"\"\n    hello\n      world\n    \"\"\"", "hello\n  world"},
      {"\"\"\"  first\r\n  second\r\n\n\"\"\"", "  first\nsecond"},
      {R"("""a \""" b "c" \n""")", "a \"\"\" b \"c\" \\n"},
      {"0", 0},
      {"-0", 0},
      {"42", 42},
      {"-12", -12},
      {"9223372036854775807", INT64_MAX},
      {"1.5", 1.5},
      {"-0.25e2", -25.0},
      {"1E3", 1000.0},
      {"2e-2", 0.02},
      {"true", true},
      {"false", false},
      {"null", nullptr},
      {"RED", "RED"},
      {"trueish", "trueish"},
  };
  for (const Case& c : cases) {
    // Tags any failure with the source text, since a bare loop would not say which case broke.
    SCOPED_TRACE(c.source);
    Operation op = parse_ok(std::string("{ f(v: ") + c.source + ") }");
    ASSERT_EQ(op.selections.size(), 1u);
    ASSERT_EQ(op.selections[0].arguments.size(), 1u);
    const Value& value = op.selections[0].arguments[0].value;
    // A literal value leaves variable empty; only "$name" fills it.
    EXPECT_FALSE(value.variable);
    EXPECT_EQ(value.literal, c.expected);
    EXPECT_EQ(value.literal.type(), c.expected.type());  // 1000 and 1000.0 compare equal
  }
}

// Messages take the form "Kind at line:column: detail.", and cases match on a substring so each
// can pin just the part it cares about. Columns count characters, not bytes. In "{ f(a: \"é\") %
// }" the é is column 9, so "%" lands at 13. A newline, CRLF or a lone CR each start a new line, as
// the three 3:3 cases show.
TEST(GraphqlParser, RefusedDocumentsSayWhyAndWhere) {
  struct Case {
    std::string source;
    const char* message_part;
  };
  const Case cases[] = {
      // Unsupported features.
      {"{ ...UserFields }", "Unsupported feature at 1:3: fragments are not supported."},
      {"{ me { ... on User { id } } }", "at 1:8: fragments are not supported"},
      {"fragment F on User { id }", "at 1:1: fragments are not supported"},
      {"{ me { id } } fragment F on User { id }", "at 1:15: fragments are not supported"},
      {"{ me @include(if: true) { id } }", "at 1:6: directives are not supported"},
      {"query Q @live { me }", "at 1:9: directives are not supported"},
      {"query($a: Int @d) { me }", "directives are not supported"},
      {"subscription { me }", "at 1:1: subscriptions are not supported"},
      {"{ f(a: [1, 2]) }", "at 1:8: list values are not supported"},
      {"{ f(a: {b: 1}) }", "at 1:8: object values are not supported"},
      {"query($a: Int = 1) { me }", "default values for variables are not supported"},
      {"{ me } { me }", "at 1:8: a document may hold only one operation"},
      {"query A { me }\nmutation B { me }", "at 2:1: a document may hold only one operation"},
      // Structure.
      {"", "Syntax error at 1:1: expected \"query\", \"mutation\" or \"{\", found the end of the document."},
      {"  # only a comment\n", "found the end of the document"},
      {"me { id }", "expected \"query\", \"mutation\" or \"{\", found \"me\""},
      {"{ }", "Syntax error at 1:3: expected at least one field, found \"}\"."},
      {"query {\n  me {\n  }\n}", "Syntax error at 3:3: expected at least one field"},
      {"query {\r\n  me {\r\n  }\r\n}", "Syntax error at 3:3: expected at least one field"},
      {"query {\r  me {\r  }\r}", "Syntax error at 3:3: expected at least one field"},
      {"{ a: }", "Syntax error at 1:6: expected a name, found \"}\"."},
      {"{ me", "Syntax error at 1:5: expected a name, found the end of the document."},
      {"{ me } }", "Syntax error at 1:8: expected the end of the document, found \"}\"."},
      {"{ me } garbage", "expected the end of the document, found \"garbage\""},
      {"query Q", "expected \"{\", found the end of the document"},
      {"query() { me }", "expected \"$\", found \")\""},
      {"query($a) { me }", "expected \":\", found \")\""},
      {"query($a: [Int) { me }", "expected \"]\", found \")\""},
      {"query($a: Int!!) { me }", "expected \"$\", found \"!\""},
      {"query($a: Int, $a: String) { me }", "Invalid document at 1:17: the variable \"$a\" is defined twice."},
      {"{ f() }", "expected a name, found \")\""},
      {"{ f(a 1) }", "expected \":\", found \"1\""},
      {"{ f(a: ) }", "expected a value, found \")\""},
      {"{ f(a: 1, a: 2) }", "Invalid document at 1:11: the argument \"a\" is given twice."},
      {"{ f(a: $) }", "expected a name, found \")\""},
      {"{ me % }", "Syntax error at 1:6: unexpected character \"%\"."},
      {"{ f(a: \"\xC3\xA9\") % }", "Syntax error at 1:13: unexpected character \"%\"."},  // é is one column
      {"{ m\xC3\xA9 }", "unexpected character U+00E9"},
      {"{ me\x01 }", "unexpected character U+0001"},
      {"{ me .. }", "unexpected character \".\""},
      {"{ " + std::string(100, 'n') + " ", "found the end of the document"},
      {"{ me } " + std::string(100, 'x'), "found \"xxxxxxxxxxxxxxxxxxxxxxxx...\""},
      // Strings.
      {"{ f(a: \"abc) }", "Syntax error at 1:8: unterminated string."},
      {"{ f(a: \"ab\nc\") }", "at 1:8: unterminated string"},
      {"{ f(a: \"ab\\", "unterminated string"},
      {"{ f(a: \"\"\"abc\"\") }", "at 1:8: unterminated block string"},
      {"{ f(a: \"a\\qb\") }", "Syntax error at 1:10: invalid escape sequence \"\\q\"."},
      {"{ f(a: \"a\\\xC3\xA9\") }", "invalid escape sequence \"\\\""},
      {"{ f(a: \"\\u12G4\") }", "invalid Unicode escape \"\\u12G\""},
      {"{ f(a: \"\\u12\") }", "invalid Unicode escape \"\\u12\""},
      {"{ f(a: \"\\u{}\") }", "invalid Unicode escape \"\\u{}\""},
      {"{ f(a: \"\\u{110000}\") }", "invalid Unicode escape"},
      {"{ f(a: \"\\u{1F600\") }", "invalid Unicode escape"},
      {"{ f(a: \"\\uD800\") }", "invalid Unicode escape \"\\uD800\" (a lone surrogate)"},
      {"{ f(a: \"\\uDE00\") }", "(a lone surrogate)"},
      {"{ f(a: \"\\uD83D\\u0041\") }", "invalid Unicode escape \"\\uD83D\" (a lone surrogate)"},
      {"{ f(a: \"\\u{D83D}\") }", "(a lone surrogate)"},
      {std::string("{ f(a: \"a\0b\") }", 15), "at 1:10: strings may not hold the control character U+0000"},
      {"{ f(a: \"\"\"a\x7\"\"\") }", "control character U+0007"},
      // Numbers.
      {"{ f(a: 01) }", "Syntax error at 1:8: invalid number \"01\"."},
      {"{ f(a: 0x1F) }", "invalid number \"0x\""},
      {"{ f(a: 1.) }", "invalid number \"1.)\""},
      {"{ f(a: .5) }", "unexpected character \".\""},
      {"{ f(a: 1.2.3) }", "invalid number \"1.2.\""},
      {"{ f(a: 1e) }", "invalid number \"1e)\""},
      {"{ f(a: - 1) }", "invalid number \"-\""},
      {"{ f(a: 12abc) }", "invalid number \"12a\""},
      {"{ f(a: 9223372036854775808) }", "the number \"9223372036854775808\" is out of range"},
      {"{ f(a: 1e400) }", "the number \"1e400\" is out of range"},
      // Encoding.
      {"{ f(a: \"\xC3\x28\") }", "Encoding error at 1:9: the document is not valid UTF-8."},
      {"{ f(a: \"\xC0\xAF\") }", "not valid UTF-8"},          // overlong "/"
      {"{ f(a: \"\xED\xA0\x80\") }", "not valid UTF-8"},      // an encoded surrogate
      {"{ f(a: \"\xF4\x90\x80\x80\") }", "not valid UTF-8"},  // past U+10FFFF
      {"# caf\xC3\xA9\n{ me } \xE2\x82", "Encoding error at 2:8"},
  };
  for (const Case& c : cases) {
    // Match by substring, printing the document, the actual message and the wanted part on a miss.
    const std::string message = parse_error(c.source);
    EXPECT_NE(message.find(c.message_part), std::string::npos)
        << "document: " << c.source << "\nmessage:  " << message << "\nwanted:   " << c.message_part;
  }
}

// nested_document(3) is "{a{a{a}}}". Every "{" after the first opens the selection set of an "a"
// field, so levels equals selection depth. The string is 3 bytes per level.
std::string nested_document(std::size_t levels) {
  std::string document;
  for (std::size_t i = 0; i < levels; ++i) document += "{a";
  return document + std::string(levels, '}');
}

TEST(GraphqlParser, SelectionDepthIsCapped) {
  // Exactly the cap is accepted and one more level is refused. The ninth "{" is at zero-based
  // index 16, giving column 17.
  EXPECT_TRUE(parse_document(nested_document(kMaxSelectionDepth)).has_value());
  // The ninth "{" is the 17th character of "{a{a{a...".
  EXPECT_EQ(parse_error(nested_document(kMaxSelectionDepth + 1)),
            "Too deeply nested at 1:17: selection sets may nest at most 8 levels deep.");

  // As deep as the size cap allows: refused at the ninth level, without walking the rest.
  const std::string deep = nested_document(kMaxDocumentBytes / 4);
  // At 3 bytes per level, kMaxDocumentBytes / 4 levels uses three quarters of the cap. This guards
  // that the size limit is not what refuses this document.
  ASSERT_LE(deep.size(), kMaxDocumentBytes);
  // The same 1:17 position as the nine-level case shows the refusal happens on entering the ninth
  // level, not after the whole depth is read.
  EXPECT_NE(parse_error(deep).find("Too deeply nested at 1:17:"), std::string::npos);
}

TEST(GraphqlParser, DocumentSizeIsCapped) {
  const std::string body = "{ me }";
  // Spaces pad the document to exactly kMaxDocumentBytes, so the limit is inclusive.
  std::string at_limit = body + std::string(kMaxDocumentBytes - body.size(), ' ');
  EXPECT_TRUE(parse_document(at_limit).has_value());
  // One byte over is refused, and the message reports the actual length.
  EXPECT_EQ(parse_error(at_limit + " "), "The document is 16385 bytes long; at most 16384 bytes are accepted.");

  // A megabyte of invalid UTF-8 and unbalanced braces: the size is the first and only thing looked at.
  const std::string huge = "\xFF" + std::string(1024 * 1024, '{');
  EXPECT_EQ(parse_error(huge), "The document is 1048577 bytes long; at most 16384 bytes are accepted.");
}

// Every prefix of a document using the whole subset, and that document with each byte replaced by characters
// the grammar cares about: each gives a tree or a full sentence, never a crash (run under the sanitizers).
TEST(GraphqlParser, MangledDocumentsNeverCrash) {
  const std::string full =
      "query Q($a:[ID!]!,$b:String){ x: f(s:\"\\u00e9\\uD83D\\uDE00\\n\", b:\"\"\"\n  bl\\\"\"\"ock\n\"\"\", "
      "i:-12, d:1.5e3, t:true, n:null, e:RED, v:$a){ id # note\n y { z } } }";
  // The unmangled document must parse, or the prefixes and replacements below would test nothing
  // useful.
  ASSERT_TRUE(parse_document(full).has_value());
  // A success passes. A failure must carry a non-empty message ending in ".", the full-sentence
  // form. ASSERT_FALSE inside the lambda returns only from the lambda, so the loops go on.
  const auto check = [](const std::string& document) {
    auto parsed = parse_document(document);
    if (!parsed) {
      ASSERT_FALSE(parsed.error().empty()) << document;
      EXPECT_EQ(parsed.error().back(), '.') << document << "\n  -> " << parsed.error();
    }
  };
  // Every prefix is checked, from the empty string to the whole document.
  for (std::size_t length = 0; length <= full.size(); ++length) check(full.substr(0, length));
  for (std::size_t i = 0; i < full.size(); ++i) {
    // Replacements cover grammar punctuation, the string and escape starters, a digit, a newline,
    // a lone UTF-8 continuation byte (\x80) and a lead byte (\xC3). Together they break tokens,
    // strings and multibyte sequences at every position.
    for (char replacement : std::string("{}()[]$:!\"\\.@#u0\n\x80\xC3")) {
      // A fresh copy per replacement, so each mangled document differs from full in exactly one
      // byte.
      std::string mangled = full;
      mangled[i] = replacement;
      check(mangled);
    }
  }
}

}  // namespace
}  // namespace sayvo::server::graphql
