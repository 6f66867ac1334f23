#pragma once
// The JSON form of request and reply objects.
//
// A body class lists its members once, in the order of its JSON form, with
//   template <class V> void Fields(V& v) { TRequest::Fields(v); v("Codice", Codice); }
// and the same list drives both reading (BindJson) and writing (RenderJson):
// - member names are written exactly as listed;
// - integers, reals, booleans and strings map to their JSON kinds, and a member
//   of another kind on input is an error that names the member;
// - a Date is "YYYY-MM-DD", and the zero date is null;
// - a std::vector member with no element is left out of the written object;
// - a std::optional<T> object member is a nested object, or null when empty;
// - on input, undeclared members are ignored and absent (or null) members keep
//   their initial value.

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/Date.h"

namespace corvan {

using Json = nlohmann::ordered_json;

// A body that cannot be read as the requested object.
class JsonBindError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace detail {

[[noreturn]] void ThrowKind(std::string_view member, const char* expected, const Json& got);

template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

class JsonWriter {
 public:
  explicit JsonWriter(Json& out) : out_(out) {}

  template <class T>
  void operator()(const char* name, const T& value) {
    if constexpr (IsVector<T>::value) {
      if (value.empty()) return;
      Json array = Json::array();
      for (const auto& item : value) array.push_back(ToJson(item));
      out_[name] = std::move(array);
    } else {
      out_[name] = ToJson(value);
    }
  }

  template <class T>
  static Json ToJson(const T& value) {
    if constexpr (std::is_same_v<T, Date>) {
      return value.IsZero() ? Json(nullptr) : Json(value.ToIso());
    } else if constexpr (IsOptional<T>::value) {
      return value ? ToJson(*value) : Json(nullptr);
    } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
      return Json(value);
    } else {
      Json nested = Json::object();
      JsonWriter writer(nested);
      const_cast<T&>(value).Fields(writer);
      return nested;
    }
  }

 private:
  Json& out_;
};

class JsonReader {
 public:
  explicit JsonReader(const Json& in) : in_(in) {}

  template <class T>
  void operator()(const char* name, T& value) {
    auto it = in_.find(name);
    if (it == in_.end() || it->is_null()) return;
    Read(name, *it, value);
  }

 private:
  template <class T>
  static void Read(std::string_view name, const Json& j, T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      if (!j.is_boolean()) ThrowKind(name, "a boolean", j);
      value = j.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
      if (!j.is_number_integer()) ThrowKind(name, "an integer", j);
      if (j.is_number_unsigned()) {
        auto n = j.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) ThrowKind(name, RangeText<T>(), j);
        value = static_cast<T>(n);
      } else {
        auto n = j.get<std::int64_t>();
        if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            n > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
          ThrowKind(name, RangeText<T>(), j);
        value = static_cast<T>(n);
      }
    } else if constexpr (std::is_floating_point_v<T>) {
      if (!j.is_number()) ThrowKind(name, "a number", j);
      value = j.get<T>();
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (!j.is_string()) ThrowKind(name, "a string", j);
      value = j.get<std::string>();
    } else if constexpr (std::is_same_v<T, Date>) {
      if (!j.is_string()) ThrowKind(name, "a date \"YYYY-MM-DD\"", j);
      auto d = Date::FromIso(j.get_ref<const std::string&>());
      if (!d) ThrowKind(name, "a date \"YYYY-MM-DD\"", j);
      value = *d;
    } else if constexpr (IsVector<T>::value) {
      if (!j.is_array()) ThrowKind(name, "an array", j);
      value.clear();
      for (const Json& item : j) {
        typename T::value_type element{};
        Read(name, item, element);
        value.push_back(std::move(element));
      }
    } else if constexpr (IsOptional<T>::value) {
      typename T::value_type inner{};
      Read(name, j, inner);
      value = std::move(inner);
    } else {
      if (!j.is_object()) ThrowKind(name, "an object", j);
      JsonReader reader(j);
      value.Fields(reader);
    }
  }

  template <class T>
  static const char* RangeText() {
    return sizeof(T) <= 4 ? "a 32-bit integer" : "a 64-bit integer";
  }

  const Json& in_;
};

}  // namespace detail

// Parses `body` and fills a new T from it. Throws JsonBindError with the
// parser's message for text that is not JSON (or not UTF-8), for a body that is
// not a JSON object, and for a member of the wrong kind or range.
template <class T>
T BindJson(std::string_view body) {
  Json j;
  try {
    j = Json::parse(body);
  } catch (const Json::exception& e) {
    throw JsonBindError(e.what());
  }
  if (!j.is_object()) throw JsonBindError("The request body is not a JSON object");
  T value{};
  detail::JsonReader reader(j);
  value.Fields(reader);
  return value;
}

// The JSON object form of `value`.
template <class T>
Json RenderJson(const T& value) {
  return detail::JsonWriter::ToJson(value);
}

// Serialises for the wire: UTF-8, invalid byte sequences replaced rather than
// failing the reply.
std::string DumpJson(const Json& j);

}  // namespace corvan
