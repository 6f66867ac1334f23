#include "api/engine/JsonForm.h"

#include <iterator>

namespace corvan {
namespace {

// Walks the body for the parser and leaves in `*reached` the place just after
// the last byte the parser has taken, which gives the events their positions.
class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator(const char* at, const char** reached) : at_(at), reached_(reached) {}
  reference operator*() const { return *at_; }
  TrackingIterator& operator++() {
    *reached_ = ++at_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const TrackingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  const char** reached_;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; }

// What the parser found wrong, in its own fixed words: the part of its message
// that quotes the body ("last read: ...", the text of an overflowing number)
// is never taken.
std::string FaultKind(const nlohmann::detail::exception& e) {
  if (e.id == 101) {
    std::string_view what = e.what();
    auto dash = what.find(" - ");
    if (dash != std::string_view::npos) {
      std::string_view kind = what.substr(dash + 3);
      kind = kind.substr(0, kind.find("; last read"));
      return std::string(kind);
    }
    return "syntax error";
  }
  if (e.id == 406) return "number out of range";
  return "not valid JSON";
}

// One pass over the body: checks it and records the top-level members.
class Scanner {
 public:
  Scanner(std::string_view body, const char* const& reached, std::optional<std::string>& error,
          std::unordered_map<std::string, JsonBody::Member>& members)
      : body_(body), reached_(reached), error_(error), members_(members) {}

  bool null() { return Scalar(); }
  bool boolean(bool) { return Scalar(); }
  bool number_integer(std::int64_t n) { return Scalar(true, n); }
  bool number_unsigned(std::uint64_t n) {
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return Scalar(true);
    return Scalar(true, static_cast<std::int64_t>(n));
  }
  bool number_float(double, const std::string&) { return Scalar(true); }
  bool string(std::string&) { return Scalar(); }
  bool binary(JsonValue::binary_t&) { return Scalar(); }

  bool start_object(std::size_t) { return Open(); }
  bool start_array(std::size_t) {
    if (depth_ == 0) return Fail("The request body is not a JSON object");
    return Open();
  }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  bool key(std::string& name) {
    if (depth_ == 1) {
      key_ = name;
      keyEnd_ = Position();
    }
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    // `position` counts the bytes read, the faulty one included.
    if (!error_)
      error_ = "The request body is not valid JSON: parse error at byte " + std::to_string(position) + ": " + FaultKind(e);
    return false;
  }

 private:
  // The bytes read so far: the position (counted from 1) of the last one.
  std::size_t Position() const { return static_cast<std::size_t>(reached_ - body_.data()); }

  bool Fail(const std::string& message) {
    error_ = message;
    return false;
  }

  bool Count() {
    if (depth_ == 0) return true;  // the body itself
    if (++values_ > kMaxJsonValues)
      return Fail("The request body has more than " + std::to_string(kMaxJsonValues) +
                  " members and elements (at byte " + std::to_string(Position()) + ")");
    return true;
  }

  // Where the value of the current top-level member starts: after its name,
  // the blanks and the colon.
  std::size_t ValueBegin() const {
    std::size_t at = keyEnd_;
    while (at < body_.size() && (IsBlank(body_[at]) || body_[at] == ':')) ++at;
    return at;
  }

  bool Scalar(bool number = false, std::optional<std::int64_t> integer = std::nullopt) {
    if (depth_ == 0) return Fail("The request body is not a JSON object");
    if (!Count()) return false;
    if (depth_ == 1) {
      std::size_t begin = ValueBegin();
      // A number is seen only after the parser has taken the byte that ends it.
      std::size_t end = Position();
      if (number && end > begin && !IsNumberChar(body_[end - 1])) --end;
      members_[key_] = JsonBody::Member{begin, end, integer};
    }
    return true;
  }

  bool Open() {
    if (!Count()) return false;
    if (depth_ == 1) valueBegin_ = ValueBegin();
    if (++depth_ > kMaxJsonDepth)
      return Fail("The request body is nested deeper than " + std::to_string(kMaxJsonDepth) + " levels (at byte " +
                  std::to_string(Position()) + ")");
    return true;
  }

  bool Close() {
    if (--depth_ == 1) members_[key_] = JsonBody::Member{valueBegin_, Position(), std::nullopt};
    return true;
  }

  std::string_view body_;
  const char* const& reached_;
  std::optional<std::string>& error_;
  std::unordered_map<std::string, JsonBody::Member>& members_;
  int depth_ = 0;
  std::size_t values_ = 0;
  std::string key_;
  std::size_t keyEnd_ = 0;
  std::size_t valueBegin_ = 0;
};

}  // namespace

namespace {

// The scan of a body: its top-level members, or the reason it is no JSON object.
std::optional<std::string> Scan(std::string_view body, std::unordered_map<std::string, JsonBody::Member>& members) {
  std::optional<std::string> error;
  const char* reached = body.data();
  Scanner scanner(body, reached, error, members);
  TrackingIterator first(body.data(), &reached), last(body.data() + body.size(), &reached);
  bool complete = JsonValue::sax_parse(first, last, &scanner);
  if (!complete && !error) error = "The request body is not valid JSON";
  if (error) members.clear();
  return error;
}

}  // namespace

JsonBody::JsonBody(std::string_view body) : body_(body) {
  if (body.empty()) {
    // Every GET comes here: the scan of nothing always ends the same way, and
    // making its parse error costs more than the rest of a light request.
    static const std::optional<std::string> kNothing = [] {
      std::unordered_map<std::string, Member> none;
      return Scan(std::string_view(), none);
    }();
    error_ = kNothing;
    return;
  }
  error_ = Scan(body, members_);
}

const JsonBody::Member* JsonBody::Find(const std::string& name) const {
  auto it = members_.find(name);
  return it == members_.end() ? nullptr : &it->second;
}

JsonValue JsonBody::Parse(const Member& member) const {
  try {
    return JsonValue::parse(body_.substr(member.begin, member.end - member.begin));
  } catch (const JsonValue::exception&) {
    // The body passed the scan, so this is a fault of ours; its text stays out.
    throw JsonBindError("The value at byte " + std::to_string(member.begin + 1) + " could not be read");
  }
}

std::int32_t JsonBody::UserCode(const std::string& member) const {
  const Member* m = Find(member);
  if (m == nullptr || !m->integer) return 0;
  std::int64_t n = *m->integer;
  return (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max())
             ? static_cast<std::int32_t>(n)
             : 0;
}

namespace detail {

// Names the member, the kind it had and where, never its value: the message
// reaches the log and the reply, and the member may be a password.
void ThrowKind(std::string_view member, const char* expected, const JsonValue& got, std::size_t at) {
  throw JsonBindError("Member \"" + std::string(member) + "\": expected " + expected + ", got " +
                      std::string(got.type_name()) + " (value at byte " + std::to_string(at) + ")");
}

}  // namespace detail

std::string DumpJson(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace corvan
