#pragma once
// A parser for the GraphQL subset the service answers: one operation (a query or a mutation, named or
// anonymous, shorthand "{ ... }" included) with variable definitions, fields with aliases, arguments and nested
// selections. Argument values are variables or scalar literals (string, block string, int, float, boolean,
// null, enum). Fragments, directives, subscriptions, list and object values are refused with a clear message,
// never a crash. Pure; safe on any input.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace sayvo::server::graphql {

// An argument's value: a variable reference ($name, stored without the "$") or a literal (an enum value is
// kept as a string).
struct Value {
  std::optional<std::string> variable;
  Json literal;
};

struct Argument {
  std::string name;
  Value value;
};

struct Field {
  std::string alias;  // the response key: the alias when given, otherwise the name
  std::string name;
  std::vector<Argument> arguments;
  std::vector<Field> selections;  // empty for a leaf
};

struct VariableDefinition {
  std::string name;  // without the "$"
  std::string type;  // as written, white space removed: "String!", "[ID!]"
};

enum class OperationType { query, mutation };

struct Operation {
  OperationType type = OperationType::query;
  std::optional<std::string> name;
  std::vector<VariableDefinition> variables;
  std::vector<Field> selections;
};

// Documents longer than this, or nested deeper, are refused before they can cost anything.
constexpr std::size_t kMaxDocumentBytes = 16 * 1024;
constexpr std::size_t kMaxSelectionDepth = 8;

// The operation, or a plain sentence naming the problem and where it is ("Syntax error at 1:14: expected a
// name, found \"}\".").
std::expected<Operation, std::string> parse_document(std::string_view source);

}  // namespace sayvo::server::graphql
