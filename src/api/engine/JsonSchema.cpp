/*
 * Derives the name a type's schema is filed under, and widens a schema to accept null.
 */
#include "api/engine/JsonSchema.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace corvan {

std::string BodyName(const std::type_info& type) {
  int status = 0;
  // The demangler allocates its result with malloc, hence free as the deleter.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                  std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  const auto colons = name.rfind("::");
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

namespace detail {

Json OrNull(Json schema) {
  auto type = schema.find("type");
  if (type != schema.end() && type->is_string()) {
    *type = Json::array({*type, "null"});
    return schema;
  }
  if (type != schema.end() && type->is_array()) {
    // An optional Date in a reply already lists "null"; type entries must be unique.
    for (const auto& t : *type)
      if (t == "null") return schema;
    type->push_back("null");
    return schema;
  }
  // A "$ref" schema has no type to extend, so null becomes an alternative.
  return Json{{"anyOf", Json::array({std::move(schema), Json{{"type", "null"}}})}};
}

}  // namespace detail
}  // namespace corvan
