#pragma once
// Internal to the db layer: the output message of a prepared statement (its
// result columns) and the reading of the current row's values.
//
// Built once per prepare: metadata, offsets, the buffer Firebird fills, and the
// name-to-index map, so a read by name is one map look-up and a read by index
// touches only the buffer. Types this layer does not decode (newer server types)
// are asked of Firebird as text. Blob values are read on first access in the
// row and kept until the next row.
//
// Owns its metadata reference. Not thread-safe.

#include <firebird/Interface.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Date.h"
#include "base/CaseInsensitive.h"
#include "db/DateTime.h"
#include "db/TimeOfDay.h"

namespace corvan {

class OutputMessage {
 public:
  OutputMessage() = default;
  ~OutputMessage();
  OutputMessage(OutputMessage&& other) noexcept;
  OutputMessage& operator=(OutputMessage&& other) noexcept;
  OutputMessage(const OutputMessage&) = delete;
  OutputMessage& operator=(const OutputMessage&) = delete;

  // Takes the described output metadata of a freshly prepared statement.
  void Bind(Firebird::IMessageMetadata* described);
  void Unbind();

  Firebird::IMessageMetadata* Metadata() const { return metadata_; }
  unsigned char* Buffer() { return buffer_.empty() ? nullptr : buffer_.data(); }
  // Call after Firebird filled the buffer with a new row.
  void NewRow() { blobs_.assign(columns_.size(), std::nullopt); }

  int Count() const { return static_cast<int>(columns_.size()); }
  const std::string& Name(int index) const { return columns_[index].name; }
  // -1 when no column has that name.
  int Find(std::string_view name) const;

  // Reads of column `index` of the row in the buffer. Blobs are read through
  // `attachment` in `transaction`. Throw DbError when a value does not convert.
  bool IsNull(int index) const;
  std::string AsString(int index, Firebird::IAttachment* attachment, Firebird::ITransaction* transaction);
  std::int64_t AsInt64(int index, Firebird::IAttachment* attachment, Firebird::ITransaction* transaction);
  double AsDouble(int index, Firebird::IAttachment* attachment, Firebird::ITransaction* transaction);
  Date AsDate(int index, Firebird::IAttachment* attachment, Firebird::ITransaction* transaction);
  DateTime AsDateTime(int index);
  TimeOfDay AsTime(int index);
  bool AsBool(int index, Firebird::IAttachment* attachment, Firebird::ITransaction* transaction);

 private:
  struct Column {
    std::string name;
    unsigned type = 0;
    int subType = 0;
    unsigned length = 0;
    int scale = 0;
    unsigned charSet = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
  };

  const unsigned char* Data(int index) const { return buffer_.data() + columns_[index].offset; }
  std::int64_t Integer(int index) const;
  const std::string& Blob(int index, Firebird::IAttachment* attachment, Firebird::ITransaction* transaction);
  [[noreturn]] void CannotConvert(int index, const char* to) const;

  std::vector<Column> columns_;
  std::map<std::string, int, CaseInsensitiveLess> byName_;
  std::vector<std::optional<std::string>> blobs_;
  Firebird::IMessageMetadata* metadata_ = nullptr;
  std::vector<unsigned char> buffer_;
};

}  // namespace corvan
