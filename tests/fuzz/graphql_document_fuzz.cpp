// The built-in service's GraphQL parser on arbitrary bytes, which anyone who reaches the service can send. It
// must give a tree within its limits or a sentence naming the problem, never a crash or a runaway.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "server/graphql_parser.h"

namespace {

namespace graphql = sayvo::server::graphql;

void check(bool condition) {
  if (!condition) std::abort();
}

void check_fields(const std::vector<graphql::Field>& fields, std::size_t depth) {
  for (const graphql::Field& field : fields) {
    check(depth <= graphql::kMaxSelectionDepth);
    check(!field.name.empty() && !field.alias.empty());
    for (const graphql::Argument& argument : field.arguments) {
      check(!argument.name.empty());
      check(argument.value.variable ? !argument.value.variable->empty() : argument.value.literal.is_primitive());
    }
    check_fields(field.selections, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  auto parsed = graphql::parse_document(source);
  if (!parsed) {
    check(!parsed.error().empty() && parsed.error().back() == '.');
    return 0;
  }
  check(size <= graphql::kMaxDocumentBytes);
  check(!parsed->selections.empty());
  for (const graphql::VariableDefinition& variable : parsed->variables)
    check(!variable.name.empty() && !variable.type.empty());
  check_fields(parsed->selections, 1);
  return 0;
}
