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

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/Date.h"

namespace corvan {

// Written replies keep the order of their members.
using Json = nlohmann::ordered_json;
// Values read from a request body: members are looked up in a map, so reading
// an object of n members costs n log n, never n squared.
using JsonValue = nlohmann::json;

// A body that cannot be read as the requested object. The message names a
// position, a member and a kind, never any text of the body (which may hold a
// password).
class JsonBindError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a request body may hold: far more than any terminal sends, little
// enough that a hostile body costs bounded time and memory.
inline constexpr int kMaxJsonDepth = 32;            // nested arrays and objects
inline constexpr std::size_t kMaxJsonValues = 10000;  // members and elements, all levels together

// A request body read once: checked to be one JSON object within the limits
// above (syntax, UTF-8, depth, member count), with the place of each of its
// top-level members. No tree of the body is built; binding parses only the
// values of the members the request class declares.
// `body` must outlive the JsonBody.
class JsonBody {
 public:
  explicit JsonBody(std::string_view body);

  // The first fault of the body, or nullopt when it is a JSON object within
  // the limits.
  const std::optional<std::string>& Error() const { return error_; }

  // The login check's reading of a top-level member: its value when it is an
  // integer that fits 32 bits, otherwise (absent, another kind, out of range,
  // or a faulty body) 0.
  std::int32_t UserCode(const std::string& member) const;

  // Fills a new T from the body. Throws JsonBindError for a faulty body and
  // for a declared member of the wrong kind or range.
  template <class T>
  T Bind() const;

  struct Member {
    std::size_t begin = 0;  // byte offsets of the value's text
    std::size_t end = 0;
    std::optional<std::int64_t> integer;  // the value, when it is an integer
  };
  // The member of that name, or nullptr. With repeated names the last counts.
  const Member* Find(const std::string& name) const;
  // The member's value, parsed (within the limits, which the body has passed).
  JsonValue Parse(const Member& member) const;

 private:
  std::string_view body_;
  std::optional<std::string> error_;
  std::unordered_map<std::string, Member> members_;
};

namespace detail {

// `at` is the position (counted from 1) in the body of the top-level member's
// value that holds the fault.
[[noreturn]] void ThrowKind(std::string_view member, const char* expected, const JsonValue& got, std::size_t at);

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

// Reads the members of one nested object of a body.
class JsonReader {
 public:
  JsonReader(const JsonValue& in, std::size_t at) : in_(in), at_(at) {}

  template <class T>
  void operator()(const char* name, T& value) {
    auto it = in_.find(name);
    if (it == in_.end() || it->is_null()) return;
    Read(name, *it, value, at_);
  }

  template <class T>
  static void Read(std::string_view name, const JsonValue& j, T& value, std::size_t at) {
    if constexpr (std::is_same_v<T, bool>) {
      if (!j.is_boolean()) ThrowKind(name, "a boolean", j, at);
      value = j.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
      if (!j.is_number_integer()) ThrowKind(name, "an integer", j, at);
      if (j.is_number_unsigned()) {
        auto n = j.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) ThrowKind(name, RangeText<T>(), j, at);
        value = static_cast<T>(n);
      } else {
        auto n = j.get<std::int64_t>();
        if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            n > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
          ThrowKind(name, RangeText<T>(), j, at);
        value = static_cast<T>(n);
      }
    } else if constexpr (std::is_floating_point_v<T>) {
      if (!j.is_number()) ThrowKind(name, "a number", j, at);
      value = j.get<T>();
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (!j.is_string()) ThrowKind(name, "a string", j, at);
      value = j.get<std::string>();
    } else if constexpr (std::is_same_v<T, Date>) {
      if (!j.is_string()) ThrowKind(name, "a date \"YYYY-MM-DD\"", j, at);
      auto d = Date::FromIso(j.get_ref<const std::string&>());
      if (!d) ThrowKind(name, "a date \"YYYY-MM-DD\"", j, at);
      value = *d;
    } else if constexpr (IsVector<T>::value) {
      if (!j.is_array()) ThrowKind(name, "an array", j, at);
      value.clear();
      value.reserve(j.size());
      for (const JsonValue& item : j) {
        typename T::value_type element{};
        Read(name, item, element, at);
        value.push_back(std::move(element));
      }
    } else if constexpr (IsOptional<T>::value) {
      typename T::value_type inner{};
      Read(name, j, inner, at);
      value = std::move(inner);
    } else {
      if (!j.is_object()) ThrowKind(name, "an object", j, at);
      JsonReader reader(j, at);
      value.Fields(reader);
    }
  }

 private:
  template <class T>
  static const char* RangeText() {
    return sizeof(T) <= 4 ? "a 32-bit integer" : "a 64-bit integer";
  }

  const JsonValue& in_;
  std::size_t at_;
};

// Reads the top-level members of a body: each declared member is looked up
// in the body's index and only its own value is parsed.
class JsonBodyReader {
 public:
  explicit JsonBodyReader(const JsonBody& body) : body_(body) {}

  template <class T>
  void operator()(const char* name, T& value) {
    const JsonBody::Member* member = body_.Find(name);
    if (member == nullptr) return;
    JsonValue j = body_.Parse(*member);
    if (j.is_null()) return;
    JsonReader::Read(name, j, value, member->begin + 1);
  }

 private:
  const JsonBody& body_;
};

}  // namespace detail

template <class T>
T JsonBody::Bind() const {
  if (error_) throw JsonBindError(*error_);
  T value{};
  detail::JsonBodyReader reader(*this);
  value.Fields(reader);
  return value;
}

// Reads `body` once and fills a new T from it (see JsonBody::Bind).
template <class T>
T BindJson(std::string_view body) {
  return JsonBody(body).Bind<T>();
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
