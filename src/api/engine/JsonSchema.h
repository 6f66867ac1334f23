#pragma once
// The OpenAPI 3.1 schemas of request and reply objects, read from the same
// Fields(V&) list as their JSON form (JsonForm.h), so that the description of
// a route says what the service reads and writes and cannot drift from it.
//
// A reply's schema says what RenderJson writes:
// - every member is required except a std::vector, which is left out when it
//   has no element (so that, when present, it has one at least);
// - integers are "integer" (format int32 or int64), reals "number" (format
//   double or float), booleans "boolean", strings "string";
// - a Date is a string of format date, or null for the zero date;
// - a std::optional<T> is T's schema or null;
// - a nested object is a reference to its own schema, named after its class;
// - an object has no member beyond those listed.
// A request's schema says what BindJson reads: no member is required, every
// member may be null (taken as absent), and undeclared members are allowed
// (ignored). The elements of a list may not be null.
//
// An object's schema has no description: the text of the API description
// adds it (api/apidoc).

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "api/engine/JsonForm.h"

namespace corvan {

enum class BodyRole { Request, Reply };

// The class name of `type`, without its namespaces: "TArticolo".
std::string BodyName(const std::type_info& type);

// The schemas of the objects met so far, by class name, in the order they
// were first met. An object is described in one role only: a class used both
// in a request and in a reply is refused (std::logic_error), since the two
// schemas differ.
class SchemaSet {
 public:
  // {"$ref": "#/components/schemas/<class name of T>"}; adds T's schema, and
  // those of the objects in it, when they are not there yet.
  template <class T>
  Json Ref(BodyRole role);

  // Name -> schema object.
  const Json& Schemas() const { return schemas_; }
  BodyRole RoleOf(const std::string& name) const { return roles_.at(name); }

 private:
  Json schemas_ = Json::object();
  std::map<std::string, BodyRole> roles_;
};

namespace detail {

// A schema that also allows null.
Json OrNull(Json schema);

class SchemaWriter {
 public:
  SchemaWriter(SchemaSet& set, BodyRole role, Json& properties, Json& required)
      : set_(set), role_(role), properties_(properties), required_(required) {}

  template <class T>
  void operator()(const char* name, const T&) {
    Json member = Of<T>(set_, role_);
    if (role_ == BodyRole::Request) {
      properties_[name] = OrNull(std::move(member));
    } else {
      properties_[name] = std::move(member);
      if (!IsVector<T>::value) required_.push_back(name);
    }
  }

  // The schema of a value of type T as the writer writes it (Reply) or the
  // reader reads it when it is present and not null (Request).
  template <class T>
  static Json Of(SchemaSet& set, BodyRole role) {
    if constexpr (std::is_same_v<T, bool>) {
      return Json{{"type", "boolean"}};
    } else if constexpr (std::is_integral_v<T>) {
      return Json{{"type", "integer"}, {"format", sizeof(T) <= 4 ? "int32" : "int64"}};
    } else if constexpr (std::is_floating_point_v<T>) {
      return Json{{"type", "number"}, {"format", sizeof(T) <= 4 ? "float" : "double"}};
    } else if constexpr (std::is_same_v<T, std::string>) {
      return Json{{"type", "string"}};
    } else if constexpr (std::is_same_v<T, Date>) {
      // Written as null when zero; read from a date text only (null is absent).
      return role == BodyRole::Reply ? Json{{"type", Json::array({"string", "null"})}, {"format", "date"}}
                                     : Json{{"type", "string"}, {"format", "date"}};
    } else if constexpr (IsVector<T>::value) {
      Json array{{"type", "array"}};
      if (role == BodyRole::Reply) array["minItems"] = 1;
      array["items"] = Of<typename T::value_type>(set, role);
      return array;
    } else if constexpr (IsOptional<T>::value) {
      Json inner = Of<typename T::value_type>(set, role);
      return role == BodyRole::Reply ? OrNull(std::move(inner)) : inner;
    } else {
      return set.Ref<T>(role);
    }
  }

 private:
  SchemaSet& set_;
  BodyRole role_;
  Json& properties_;
  Json& required_;
};

// Fills every member with a value of its kind: each list with one element,
// each optional object present, each date a day.
class SampleFiller {
 public:
  template <class T>
  void operator()(const char*, T& value) {
    Fill(value);
  }

  template <class T>
  static void Fill(T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      value = true;
    } else if constexpr (std::is_integral_v<T>) {
      value = 7;
    } else if constexpr (std::is_floating_point_v<T>) {
      value = 2.5;
    } else if constexpr (std::is_same_v<T, std::string>) {
      value = "X";
    } else if constexpr (std::is_same_v<T, Date>) {
      value = Date{2025, 3, 27};
    } else if constexpr (IsVector<T>::value) {
      value.resize(1);
      Fill(value.front());
    } else if constexpr (IsOptional<T>::value) {
      value.emplace();
      Fill(*value);
    } else {
      SampleFiller filler;
      value.Fields(filler);
    }
  }
};

}  // namespace detail

template <class T>
Json SchemaSet::Ref(BodyRole role) {
  const std::string name = BodyName(typeid(T));
  Json ref{{"$ref", "#/components/schemas/" + name}};
  if (auto it = roles_.find(name); it != roles_.end()) {
    if (it->second != role) throw std::logic_error("The object " + name + " is in a request and in a reply");
    return ref;
  }
  roles_[name] = role;
  schemas_[name] = Json::object();  // holds its place, and ends a recursion through the object itself
  Json properties = Json::object();
  Json required = Json::array();
  detail::SchemaWriter writer(*this, role, properties, required);
  T value{};
  value.Fields(writer);
  Json schema{{"type", "object"}};
  if (role == BodyRole::Reply) schema["required"] = std::move(required);
  schema["properties"] = std::move(properties);
  if (role == BodyRole::Reply) schema["additionalProperties"] = false;
  schemas_[name] = std::move(schema);
  return ref;
}

// The JSON form of a T with every member set (see detail::SampleFiller), as
// RenderJson writes it.
template <class T>
Json SampleJson() {
  T value{};
  detail::SampleFiller::Fill(value);
  return RenderJson(value);
}

// The request and reply classes of a JSON route, as the route table keeps
// them: what the API description and its test need of the bodies.
struct RouteBodies {
  // The schema reference of the request (of the reply), its schema and
  // those of the objects in it added to the set.
  Json (*request)(SchemaSet&) = nullptr;
  Json (*reply)(SchemaSet&) = nullptr;
  // A request (a reply) with every member set and every list of one
  // element; a reply as constructed (no element, no object, zero dates).
  Json (*sampleRequest)() = nullptr;
  Json (*sampleReply)() = nullptr;
  Json (*emptyReply)() = nullptr;
  // `body` read as the request (BindJson, which may throw JsonBindError) and
  // written again.
  Json (*readRequest)(std::string_view body) = nullptr;

  explicit operator bool() const { return request != nullptr; }
};

template <class Request, class Reply>
RouteBodies BodiesOf() {
  return RouteBodies{
      [](SchemaSet& set) { return set.Ref<Request>(BodyRole::Request); },
      [](SchemaSet& set) { return set.Ref<Reply>(BodyRole::Reply); },
      [] { return SampleJson<Request>(); },
      [] { return SampleJson<Reply>(); },
      [] { return RenderJson(Reply{}); },
      [](std::string_view body) { return RenderJson(BindJson<Request>(body)); },
  };
}

}  // namespace corvan
