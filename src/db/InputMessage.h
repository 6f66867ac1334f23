#pragma once
// Internal to the db layer: the values of a statement's positional parameters
// and the input message that carries them to Firebird.
//
// Values are kept per position from the moment they are set, before or after
// prepare. At each execution Build() chooses, for every position, the message
// type that fits the value (the described type for NULL and blobs, the value's
// own type otherwise, so that Firebird converts as a CAST would) and rebuilds the
// message metadata only when that choice changed since the last execution. Text
// parameters get a capacity that grows by doubling, so a statement re-executed
// with texts of varying length settles on one layout.
//
// Owns its metadata references. Not thread-safe.

#include <firebird/Interface.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/Date.h"
#include "db/DateTime.h"
#include "db/TimeOfDay.h"

namespace corvan {

class InputMessage {
 public:
  using Value = std::variant<std::monostate, std::string, std::int32_t, std::int64_t, double, Date, DateTime,
                             TimeOfDay, bool>;

  explicit InputMessage(size_t count = 0) : values_(count) {}
  ~InputMessage();
  InputMessage(InputMessage&& other) noexcept;
  InputMessage& operator=(InputMessage&& other) noexcept;
  InputMessage(const InputMessage&) = delete;
  InputMessage& operator=(const InputMessage&) = delete;

  size_t Count() const { return values_.size(); }
  void Set(size_t position, Value value) { values_[position] = std::move(value); }
  void ClearValues();

  // Takes the described input metadata of a freshly prepared statement (adds a
  // reference). `names` names each position, for error texts.
  void Bind(Firebird::IMessageMetadata* described, const std::vector<std::string>& names);
  // Drops the metadata (values stay).
  void Unbind();

  // Lays the values out for an execution in `transaction` (blobs are created
  // there). Throws DbError.
  void Build(Firebird::IAttachment* attachment, Firebird::ITransaction* transaction);
  Firebird::IMessageMetadata* Metadata() const { return metadata_; }
  unsigned char* Buffer() { return buffer_.empty() ? nullptr : buffer_.data(); }

 private:
  struct Shape {
    unsigned type = 0;
    int subType = 0;
    unsigned length = 0;
    int scale = 0;
    unsigned charSet = 0;
    bool operator==(const Shape&) const = default;
  };

  Shape ShapeFor(size_t position, const std::string* wire) const;
  const std::string* WireText(size_t position);
  void Rebuild(const std::vector<Shape>& shapes);
  void WriteBlob(size_t position, const std::string& bytes, Firebird::IAttachment* attachment,
                 Firebird::ITransaction* transaction, unsigned char* at);
  void Release();

  std::vector<Value> values_;
  std::vector<std::string> names_;
  std::vector<Shape> described_;
  std::vector<Shape> current_;
  std::vector<unsigned> offsets_;
  std::vector<unsigned> nullOffsets_;
  std::vector<std::string> scratch_;  // Windows-1252 forms of texts, reused
  std::vector<const std::string*> wire_;  // bytes each text parameter sends
  std::vector<Shape> shapes_;             // layout wanted by the values now
  Firebird::IMessageMetadata* describedMeta_ = nullptr;
  Firebird::IMessageMetadata* metadata_ = nullptr;
  std::vector<unsigned char> buffer_;
};

}  // namespace corvan
