/*
 * Binds the result columns of a prepared statement and turns the bytes of the current row into C++
 * values. Bind() fixes the layout and sizes the buffer, Firebird fills that buffer, and NewRow()
 * must follow so that blobs cached from the row before are dropped. The readers check IsNull()
 * first and give an empty or zero value for NULL; otherwise they pick a decoding by column type
 * and end in CannotConvert() where none fits.
 */
#include "db/OutputMessage.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "base/Cp1252.h"
#include "db/DbError.h"
#include "db/FbClient.h"
#include "base/Text.h"

namespace corvan {

namespace {

constexpr unsigned kCharsetNone = 0;
constexpr unsigned kCharsetUtf8 = 4;
// Room for a value of a type this layer asks for as text.
constexpr unsigned kTextFallbackLength = 256;

// Types listed here keep their described layout in Bind(); others are requested as text. Being
// listed does not make a type readable: SQL_ARRAY and SQL_QUAD still end in CannotConvert().
bool IsKnownType(unsigned type) {
  switch (type) {
    case SQL_TEXT: case SQL_VARYING: case SQL_SHORT: case SQL_LONG: case SQL_INT64: case SQL_FLOAT:
    case SQL_DOUBLE: case SQL_TIMESTAMP: case SQL_TYPE_DATE: case SQL_TYPE_TIME: case SQL_BLOB:
    case SQL_BOOLEAN: case SQL_NULL: case SQL_ARRAY: case SQL_QUAD:
      return true;
    default:
      return false;
  }
}

bool IsInteger(unsigned type) { return type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64; }

template <class T>
T Get(const unsigned char* at) {
  T value;
  // Copied rather than read through a cast pointer, because a plain byte buffer gives no right to
  // access it as another type.
  std::memcpy(&value, at, sizeof value);
  return value;
}

std::int64_t Pow10(int n) {
  std::int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// Exact decimal text of an integer with a scale (NUMERIC and DECIMAL columns).
std::string ScaledToString(std::int64_t value, int scale) {
  // A scale of -2 means two decimals. Value -5 with scale -2 gives the digits "5", padded to "005"
  // so that one digit stays before the point, then "0.05", then "-0.05".
  if (scale >= 0) return std::to_string(value) + std::string(scale, '0');
  bool negative = value < 0;
  // Negated as unsigned, since the smallest 64-bit value has no positive counterpart in the signed
  // type.
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  size_t fraction = static_cast<size_t>(-scale);
  if (digits.size() <= fraction) digits.insert(0, fraction - digits.size() + 1, '0');
  digits.insert(digits.size() - fraction, ".");
  return negative ? "-" + digits : digits;
}

std::string DoubleToString(double value) {
  char buf[64];
  // Gives the shortest text that reads back as the same double, independent of the locale.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, end);
}

bool ParseDouble(std::string_view text, double& out) {
  text = Trim(text);
  // std::from_chars does not accept a leading plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be used up, so "1.5x" fails instead of giving 1.5.
  return !text.empty() && ec == std::errc() && ptr == text.data() + text.size();
}

bool RoundToInt64(double value, std::int64_t& out) {
  // 2^63 as a double; values from there on do not fit.
  constexpr double kLimit = 9223372036854775808.0;
  // The bounds differ on purpose: -2^63 fits a 64-bit integer, 2^63 does not. The check has to
  // precede llround, whose result is unspecified for values out of range.
  if (!std::isfinite(value) || value >= kLimit || value < -kLimit) return false;
  out = std::llround(value);
  return true;
}

Date DecodeDate(ISC_DATE value) {
  unsigned y, m, d;
  fb::Util()->decodeDate(value, &y, &m, &d);
  return Date{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

TimeOfDay DecodeTime(ISC_TIME value) {
  unsigned h, m, s, f;
  fb::Util()->decodeTime(value, &h, &m, &s, &f);
  return TimeOfDay{static_cast<int>(h), static_cast<int>(m), static_cast<int>(s), static_cast<int>(f)};
}

// Whole seconds only; the fraction that DecodeTime() delivers does not appear in the text.
std::string TimeToString(const TimeOfDay& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return buf;
}

}  // namespace

OutputMessage::~OutputMessage() { Unbind(); }

// The member initializer has already set metadata_ to null, so the Unbind() inside the assignment
// has nothing to release.
OutputMessage::OutputMessage(OutputMessage&& other) noexcept { *this = std::move(other); }

OutputMessage& OutputMessage::operator=(OutputMessage&& other) noexcept {
  if (this == &other) return *this;
  Unbind();
  columns_ = std::move(other.columns_);
  byName_ = std::move(other.byName_);
  blobs_ = std::move(other.blobs_);
  // The source must give up its pointer, or both objects would release the same reference.
  metadata_ = std::exchange(other.metadata_, nullptr);
  buffer_ = std::move(other.buffer_);
  return *this;
}

void OutputMessage::Unbind() {
  if (metadata_) metadata_->release();
  metadata_ = nullptr;
  columns_.clear();
  byName_.clear();
  blobs_.clear();
  buffer_.clear();
}

// Ends with exactly one reference of its own in metadata_, either added to `described` or received
// from the builder. The caller keeps and releases its own.
void OutputMessage::Bind(Firebird::IMessageMetadata* described) {
  Unbind();
  fb::Call([&] {
    auto* status = fb::Status();
    unsigned count = described->getCount(status);
    bool coerce = false;
    // One unknown type is enough to need a builder; otherwise the described metadata is used as it
    // is.
    for (unsigned i = 0; i < count; ++i) coerce = coerce || !IsKnownType(described->getType(status, i));
    Firebird::IMessageMetadata* meta = described;
    if (coerce) {
      Firebird::IMetadataBuilder* builder = described->getBuilder(status);
      struct Release {
        Firebird::IMetadataBuilder* b;
        ~Release() { b->release(); }
      } release{builder};
      for (unsigned i = 0; i < count; ++i) {
        if (IsKnownType(described->getType(status, i))) continue;
        builder->setType(status, i, SQL_VARYING);
        builder->setSubType(status, i, 0);
        builder->setLength(status, i, kTextFallbackLength);
        builder->setCharSet(status, i, kCharsetUtf8);
        builder->setScale(status, i, 0);
      }
      meta = builder->getMetadata(status);
    } else {
      meta->addRef();
    }
    // Stored before the columns are read, so that Unbind() can still release it if a later step
    // throws.
    metadata_ = meta;
    columns_.resize(count);
    for (unsigned i = 0; i < count; ++i) {
      Column& c = columns_[i];
      c.name = meta->getAlias(status, i);
      if (c.name.empty()) c.name = meta->getField(status, i);
      // Read from the final metadata, so a coerced column shows up here as SQL_VARYING in UTF-8,
      // and the readers need no special case for it.
      c.type = meta->getType(status, i);
      c.subType = meta->getSubType(status, i);
      c.length = meta->getLength(status, i);
      c.scale = meta->getScale(status, i);
      c.charSet = meta->getCharSet(status, i);
      c.offset = meta->getOffset(status, i);
      c.nullOffset = meta->getNullOffset(status, i);
      byName_.emplace(c.name, static_cast<int>(i));  // the first of equal names stays
    }
    buffer_.assign(meta->getMessageLength(status), 0);
  });
  // Gives blobs_ one empty entry per column; Blob() indexes it without a check.
  NewRow();
}

// Among columns whose names differ only in letter case the first is found; the others can be
// reached by index only.
int OutputMessage::Find(std::string_view name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? -1 : it->second;
}

void OutputMessage::CannotConvert(int index, const char* to) const {
  throw DbError("Column " + columns_[index].name + " cannot be read as " + to);
}

bool OutputMessage::IsNull(int index) const {
  // Any non-zero indicator means NULL. The data bytes have no meaning then, which is why the
  // readers test this before decoding.
  return columns_[index].type == SQL_NULL || Get<ISC_SHORT>(buffer_.data() + columns_[index].nullOffset) != 0;
}

// Returns the stored integer without its scale: 12.34 in a column of scale -2 comes back as 1234.
// Callers check IsInteger() first, because the default branch reads eight bytes whatever the type.
std::int64_t OutputMessage::Integer(int index) const {
  switch (columns_[index].type) {
    case SQL_SHORT: return Get<ISC_SHORT>(Data(index));
    case SQL_LONG: return Get<ISC_LONG>(Data(index));
    default: return Get<ISC_INT64>(Data(index));
  }
}

const std::string& OutputMessage::Blob(int index, Firebird::IAttachment* attachment,
                                       Firebird::ITransaction* transaction) {
  std::optional<std::string>& cached = blobs_[index];
  // Checked before the transaction, so a blob already read in this row stays available without
  // one. The returned reference holds until the next NewRow() or Unbind().
  if (cached) return *cached;
  if (!transaction) throw DbError("Transaction not active");
  std::string data;
  fb::Call([&] {
    auto* status = fb::Status();
    ISC_QUAD id = Get<ISC_QUAD>(Data(index));
    Firebird::IBlob* blob = attachment->openBlob(status, transaction, &id, 0, nullptr);
    try {
      char chunk[32768];
      for (;;) {
        unsigned got = 0;
        int result = blob->getSegment(status, sizeof chunk, chunk, &got);
        // RESULT_SEGMENT means the segment is larger than the chunk and its rest follows in the
        // next call, so both results carry data to append. Other results end the loop.
        if (result != Firebird::IStatus::RESULT_OK && result != Firebird::IStatus::RESULT_SEGMENT) break;
        data.append(chunk, got);
      }
      blob->close(status);
    } catch (...) {
      // A successful close() releases the interface itself; this covers the paths where it did not
      // get that far.
      blob->release();
      throw;
    }
  });
  const Column& c = columns_[index];
  // Only text blobs without a character set are converted; binary blobs keep their bytes.
  if (c.subType == isc_blob_text && c.charSet == kCharsetNone) data = Cp1252ToUtf8(data);
  // Filled last, so a failed read leaves the entry empty and the next access tries again.
  cached = std::move(data);
  return *cached;
}

std::string OutputMessage::AsString(int index, Firebird::IAttachment* attachment,
                                    Firebird::ITransaction* transaction) {
  // NULL and an empty text look the same to the caller; only IsNull() tells them apart.
  if (IsNull(index)) return {};
  const Column& c = columns_[index];
  const unsigned char* at = Data(index);
  switch (c.type) {
    case SQL_TEXT:
    case SQL_VARYING: {
      // SQL_TEXT has a fixed length, so padding blanks are part of the result. SQL_VARYING starts
      // with a two-byte length, followed by that many bytes.
      std::string_view bytes =
          c.type == SQL_TEXT
              ? std::string_view(reinterpret_cast<const char*>(at), c.length)
              : std::string_view(reinterpret_cast<const char*>(at) + sizeof(ISC_USHORT), Get<ISC_USHORT>(at));
      return c.charSet == kCharsetNone ? Cp1252ToUtf8(bytes) : std::string(bytes);
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
      return ScaledToString(Integer(index), c.scale);
    case SQL_FLOAT: return DoubleToString(Get<float>(at));
    case SQL_DOUBLE: return DoubleToString(Get<double>(at));
    case SQL_TYPE_DATE: return DecodeDate(Get<ISC_DATE>(at)).ToIso();
    case SQL_TYPE_TIME: return TimeToString(DecodeTime(Get<ISC_TIME>(at)));
    case SQL_TIMESTAMP: {
      auto ts = Get<ISC_TIMESTAMP>(at);
      return DecodeDate(ts.timestamp_date).ToIso() + " " + TimeToString(DecodeTime(ts.timestamp_time));
    }
    case SQL_BLOB: return Blob(index, attachment, transaction);
    case SQL_BOOLEAN: return Get<FB_BOOLEAN>(at) ? "true" : "false";
    default: CannotConvert(index, "text");
  }
}

std::int64_t OutputMessage::AsInt64(int index, Firebird::IAttachment* attachment,
                                    Firebird::ITransaction* transaction) {
  if (IsNull(index)) return 0;
  const Column& c = columns_[index];
  if (IsInteger(c.type)) {
    std::int64_t value = Integer(index);
    if (c.scale >= 0) return value * Pow10(c.scale);
    // Rounded half away from zero, as the decimal value would be.
    std::int64_t p = Pow10(-c.scale);
    // Division truncates toward zero and the remainder takes the sign of the value. For 2.50,
    // stored as 250 with scale -2, p is 100, q is 2 and r is 50, so q becomes 3; -2.50 becomes -3
    // in the same way.
    std::int64_t q = value / p, r = value % p;
    if (r * 2 >= p) ++q;
    if (r * 2 <= -p) --q;
    return q;
  }
  if (c.type == SQL_BOOLEAN) return Get<FB_BOOLEAN>(Data(index)) ? 1 : 0;
  double d = 0;
  if (c.type == SQL_FLOAT || c.type == SQL_DOUBLE) {
    d = c.type == SQL_FLOAT ? Get<float>(Data(index)) : Get<double>(Data(index));
  } else if (c.type == SQL_TEXT || c.type == SQL_VARYING || (c.type == SQL_BLOB && c.subType == isc_blob_text)) {
    std::string text = AsString(index, attachment, transaction);
    std::string_view t = Trim(text);
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // Integer text is parsed directly first, because a double cannot hold every integer above
    // 2^53. Text such as "2.5" stops at the point, goes through ParseDouble() and is rounded to 3.
    if (!t.empty() && ec == std::errc() && ptr == t.data() + t.size()) return value;
    if (!ParseDouble(t, d)) CannotConvert(index, "an integer");
  } else {
    CannotConvert(index, "an integer");
  }
  std::int64_t out = 0;
  if (!RoundToInt64(d, out)) CannotConvert(index, "an integer");
  return out;
}

double OutputMessage::AsDouble(int index, Firebird::IAttachment* attachment, Firebird::ITransaction* transaction) {
  if (IsNull(index)) return 0;
  const Column& c = columns_[index];
  if (IsInteger(c.type)) {
    auto value = static_cast<double>(Integer(index));
    // Divides by a power of ten instead of multiplying by its inverse, because 0.01 has no exact
    // binary form while 100 has: 250 with scale -2 gives 2.5.
    return c.scale < 0 ? value / static_cast<double>(Pow10(-c.scale))
                       : value * static_cast<double>(Pow10(c.scale));
  }
  switch (c.type) {
    case SQL_FLOAT: return Get<float>(Data(index));
    case SQL_DOUBLE: return Get<double>(Data(index));
    case SQL_BOOLEAN: return Get<FB_BOOLEAN>(Data(index)) ? 1 : 0;
    case SQL_TEXT:
    case SQL_VARYING:
    case SQL_BLOB: {
      double d = 0;
      // Rejected before AsString(), so a binary blob is not fetched just to fail.
      if (c.type == SQL_BLOB && c.subType != isc_blob_text) CannotConvert(index, "a number");
      if (!ParseDouble(AsString(index, attachment, transaction), d)) CannotConvert(index, "a number");
      return d;
    }
    default: CannotConvert(index, "a number");
  }
}

Date OutputMessage::AsDate(int index, Firebird::IAttachment* attachment, Firebird::ITransaction* transaction) {
  if (IsNull(index)) return {};
  const Column& c = columns_[index];
  switch (c.type) {
    case SQL_TYPE_DATE: return DecodeDate(Get<ISC_DATE>(Data(index)));
    // The time part of a timestamp is dropped.
    case SQL_TIMESTAMP: return DecodeDate(Get<ISC_TIMESTAMP>(Data(index)).timestamp_date);
    case SQL_TEXT:
    case SQL_VARYING: {
      // Blanks around the text are trimmed first, so a padded fixed-length column can hold an ISO
      // date.
      auto date = Date::FromIso(Trim(AsString(index, attachment, transaction)));
      if (!date) CannotConvert(index, "a date");
      return *date;
    }
    default: CannotConvert(index, "a date");
  }
}

DateTime OutputMessage::AsDateTime(int index) {
  if (IsNull(index)) return {};
  const Column& c = columns_[index];
  switch (c.type) {
    case SQL_TIMESTAMP: {
      auto ts = Get<ISC_TIMESTAMP>(Data(index));
      return DateTime{DecodeDate(ts.timestamp_date), DecodeTime(ts.timestamp_time)};
    }
    // The part the column does not have keeps its default value, here the time and in the next
    // case the date.
    case SQL_TYPE_DATE: return DateTime{DecodeDate(Get<ISC_DATE>(Data(index))), {}};
    case SQL_TYPE_TIME: return DateTime{{}, DecodeTime(Get<ISC_TIME>(Data(index)))};
    default: CannotConvert(index, "a timestamp");
  }
}

TimeOfDay OutputMessage::AsTime(int index) {
  if (IsNull(index)) return {};
  const Column& c = columns_[index];
  switch (c.type) {
    case SQL_TYPE_TIME: return DecodeTime(Get<ISC_TIME>(Data(index)));
    case SQL_TIMESTAMP: return DecodeTime(Get<ISC_TIMESTAMP>(Data(index)).timestamp_time);
    default: CannotConvert(index, "a time");
  }
}

bool OutputMessage::AsBool(int index, Firebird::IAttachment* attachment, Firebird::ITransaction* transaction) {
  if (IsNull(index)) return false;
  const Column& c = columns_[index];
  if (c.type == SQL_BOOLEAN) return Get<FB_BOOLEAN>(Data(index)) != 0;
  // Tests the stored integer without its scale, so 0.50 in a column of scale -2, stored as 50, is
  // true.
  if (IsInteger(c.type)) return Integer(index) != 0;
  CannotConvert(index, "a boolean");
}

}  // namespace corvan
