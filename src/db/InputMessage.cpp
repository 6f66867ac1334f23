/*
 * Turns parameter values into the binary message that a Firebird statement takes as input. Bind
 * records the shape the server described for each parameter; Build then converts text, chooses a
 * shape for each value, has Rebuild make a new layout only when a shape changed, and writes null
 * flags and data into one buffer. Text for blob parameters is stored through WriteBlob, and the
 * message holds only the blob id. Bind must succeed before Build. Values, shapes and buffer stay
 * between executions, so repeated runs can reuse them.
 */
#include "db/InputMessage.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/Cp1252.h"
#include "db/DbError.h"
#include "db/FbClient.h"

namespace corvan {

namespace {

constexpr unsigned kCharsetNone = 0;
constexpr unsigned kCharsetUtf8 = 4;
// Longest text a VARCHAR in a message can carry.
constexpr unsigned kMaxVarchar = 32765;
// A floor, so that short texts of differing length, such as 3 and then 20 bytes, share one layout.
constexpr unsigned kMinTextCapacity = 32;
// Blob data goes in segments of this size.
constexpr size_t kBlobSegment = 32768;

bool IsText(unsigned type) { return type == SQL_TEXT || type == SQL_VARYING; }

template <class T>
void Put(unsigned char* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

ISC_DATE EncodeDate(const Date& d, const std::string& name) {
  if (!d.IsValid()) throw DbError("Invalid date for parameter " + name + ": " + d.ToIso());
  return fb::Util()->encodeDate(d.year, d.month, d.day);
}

ISC_TIME EncodeTime(const TimeOfDay& t, const std::string& name) {
  if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59 ||
      t.fraction < 0 || t.fraction > 9999)
    throw DbError("Invalid time for parameter " + name);
  return fb::Util()->encodeTime(t.hour, t.minute, t.second, t.fraction);
}

}  // namespace

InputMessage::~InputMessage() { Release(); }

InputMessage::InputMessage(InputMessage&& other) noexcept { *this = std::move(other); }

InputMessage& InputMessage::operator=(InputMessage&& other) noexcept {
  if (this == &other) return *this;
  Release();
  values_ = std::move(other.values_);
  names_ = std::move(other.names_);
  described_ = std::move(other.described_);
  current_ = std::move(other.current_);
  offsets_ = std::move(other.offsets_);
  nullOffsets_ = std::move(other.nullOffsets_);
  scratch_ = std::move(other.scratch_);
  wire_ = std::move(other.wire_);
  shapes_ = std::move(other.shapes_);
  // The source is left with null pointers, so its destructor cannot release the references taken
  // over here.
  describedMeta_ = std::exchange(other.describedMeta_, nullptr);
  metadata_ = std::exchange(other.metadata_, nullptr);
  buffer_ = std::move(other.buffer_);
  return *this;
}

void InputMessage::Release() {
  if (metadata_) metadata_->release();
  if (describedMeta_) describedMeta_->release();
  metadata_ = describedMeta_ = nullptr;
}

// Sets each value to NULL but keeps their number and the layout, so the next Build can reuse both.
void InputMessage::ClearValues() {
  for (Value& v : values_) v = std::monostate{};
}

void InputMessage::Bind(Firebird::IMessageMetadata* described, const std::vector<std::string>& names) {
  Unbind();
  fb::Call([&] {
    auto* status = fb::Status();
    unsigned count = described->getCount(status);
    // This DbError passes through Call unchanged, and as describedMeta_ is still null then, a
    // later Build refuses to run.
    if (count != values_.size())
      throw DbError("The statement has " + std::to_string(count) + " parameters, the text names " +
                    std::to_string(values_.size()));
    described_.resize(count);
    for (unsigned i = 0; i < count; ++i) {
      described_[i] = Shape{described->getType(status, i), described->getSubType(status, i),
                             described->getLength(status, i), described->getScale(status, i),
                             described->getCharSet(status, i)};
    }
  });
  described->addRef();
  describedMeta_ = described;
  names_ = names;
  scratch_.assign(values_.size(), {});
}

// Drops the layout that depends on the prepared statement; values_ and names_ stay.
void InputMessage::Unbind() {
  Release();
  described_.clear();
  current_.clear();
  offsets_.clear();
  nullOffsets_.clear();
  buffer_.clear();
}

// Returns null for a value that is not text. The pointer leads into values_ or scratch_, so it
// lasts only until that entry changes.
const std::string* InputMessage::WireText(size_t i) {
  const auto* text = std::get_if<std::string>(&values_[i]);
  if (!text) return nullptr;
  const Shape& d = described_[i];
  bool none = (IsText(d.type) || (d.type == SQL_BLOB && d.subType == isc_blob_text)) && d.charSet == kCharsetNone;
  if (!none) return text;
  // The length must be taken from this result: "è" is two bytes in UTF-8 and one here.
  scratch_[i] = Utf8ToCp1252(*text);
  return &scratch_[i];
}

// The case numbers follow the order of the alternatives in Value, here and in Build; changing that
// order means changing both switches.
InputMessage::Shape InputMessage::ShapeFor(size_t i, const std::string* wire) const {
  const Shape& d = described_[i];
  const Shape* previous = current_.empty() ? nullptr : &current_[i];
  switch (values_[i].index()) {
    case 0:  // NULL: any type does; keep the layout as it is
      return previous ? *previous : d;
    case 1: {
      if (d.type == SQL_BLOB) return d;
      // Text for a number or date parameter goes as UTF-8 VARCHAR, and Firebird converts it.
      unsigned charSet = IsText(d.type) ? d.charSet : kCharsetUtf8;
      auto bytes = wire->size();
      if (bytes > kMaxVarchar) throw DbError("Text too long for parameter " + names_[i]);
      bool sameKind = previous && previous->type == SQL_VARYING && previous->charSet == charSet;
      if (sameKind && previous->length >= bytes) return *previous;
      unsigned capacity = std::max<unsigned>(static_cast<unsigned>(bytes), kMinTextCapacity);
      if (IsText(d.type)) capacity = std::max(capacity, d.length);
      // Doubling limits rebuilds as texts grow: with a previous length of 40, 50 bytes give 80,
      // and a later 60 still fits.
      if (sameKind) capacity = std::max(capacity, previous->length * 2);
      return Shape{SQL_VARYING, 0, std::min(capacity, kMaxVarchar), 0, charSet};
    }
    // From here the value's own type is sent, not the described one, and Firebird converts: with
    // scale 0, a 5 for a NUMERIC(9,2) arrives as 5.00.
    case 2: return Shape{SQL_LONG, 0, sizeof(ISC_LONG), 0, 0};
    case 3: return Shape{SQL_INT64, 0, sizeof(ISC_INT64), 0, 0};
    case 4: return Shape{SQL_DOUBLE, 0, sizeof(double), 0, 0};
    case 5: return Shape{SQL_TYPE_DATE, 0, sizeof(ISC_DATE), 0, 0};
    case 6: return Shape{SQL_TIMESTAMP, 0, sizeof(ISC_TIMESTAMP), 0, 0};
    case 7: return Shape{SQL_TYPE_TIME, 0, sizeof(ISC_TIME), 0, 0};
    default: return Shape{SQL_BOOLEAN, 0, sizeof(FB_BOOLEAN), 0, 0};
  }
}

void InputMessage::Rebuild(const std::vector<Shape>& shapes) {
  fb::Call([&] {
    auto* status = fb::Status();
    Firebird::IMetadataBuilder* builder = describedMeta_->getBuilder(status);
    // Gives the builder back even when a call below throws.
    struct Release {
      Firebird::IMetadataBuilder* b;
      ~Release() { b->release(); }
    } release{builder};
    for (unsigned i = 0; i < shapes.size(); ++i) {
      const Shape& s = shapes[i];
      builder->setType(status, i, s.type);
      builder->setSubType(status, i, s.subType);
      builder->setLength(status, i, s.length);
      builder->setCharSet(status, i, s.charSet);
      builder->setScale(status, i, s.scale);
    }
    Firebird::IMessageMetadata* built = builder->getMetadata(status);
    // The old layout is released only once the new one exists, so a failed getMetadata leaves it
    // in use.
    if (metadata_) metadata_->release();
    metadata_ = built;
    offsets_.resize(shapes.size());
    nullOffsets_.resize(shapes.size());
    for (unsigned i = 0; i < shapes.size(); ++i) {
      offsets_[i] = built->getOffset(status, i);
      nullOffsets_[i] = built->getNullOffset(status, i);
    }
    buffer_.assign(built->getMessageLength(status), 0);
  });
  current_ = shapes;
}

void InputMessage::Build(Firebird::IAttachment* attachment, Firebird::ITransaction* transaction) {
  if (!describedMeta_) throw DbError("Statement not prepared");
  size_t count = values_.size();
  // Reused from execution to execution: no allocation when nothing changed.
  std::vector<const std::string*>& wire = wire_;
  wire.assign(count, nullptr);
  shapes_.resize(count);
  bool changed = metadata_ == nullptr;
  for (size_t i = 0; i < count; ++i) {
    wire[i] = WireText(i);
    shapes_[i] = ShapeFor(i, wire[i]);
    // `changed` is tested first because current_ is empty until the first Rebuild.
    if (!changed && !(shapes_[i] == current_[i])) changed = true;
  }
  if (changed) Rebuild(shapes_);

  for (size_t i = 0; i < count; ++i) {
    unsigned char* at = buffer_.data() + offsets_[i];
    const Value& v = values_[i];
    // NULL is carried by this flag alone, -1 for NULL and 0 otherwise; the data bytes may be stale
    // then.
    Put<ISC_SHORT>(buffer_.data() + nullOffsets_[i], v.index() == 0 ? -1 : 0);
    switch (v.index()) {
      case 0:
        break;
      case 1:
        if (current_[i].type == SQL_BLOB) {
          WriteBlob(i, *wire[i], attachment, transaction, at);
        } else {
          // A VARCHAR is a two-byte length followed by the bytes, with no terminator.
          Put<ISC_USHORT>(at, static_cast<ISC_USHORT>(wire[i]->size()));
          std::memcpy(at + sizeof(ISC_USHORT), wire[i]->data(), wire[i]->size());
        }
        break;
      case 2: Put<ISC_LONG>(at, std::get<std::int32_t>(v)); break;
      case 3: Put<ISC_INT64>(at, std::get<std::int64_t>(v)); break;
      case 4: Put<double>(at, std::get<double>(v)); break;
      case 5: Put<ISC_DATE>(at, EncodeDate(std::get<Date>(v), names_[i])); break;
      case 6: {
        const auto& dt = std::get<DateTime>(v);
        Put<ISC_TIMESTAMP>(at, ISC_TIMESTAMP{EncodeDate(dt.date, names_[i]), EncodeTime(dt.time, names_[i])});
        break;
      }
      case 7: Put<ISC_TIME>(at, EncodeTime(std::get<TimeOfDay>(v), names_[i])); break;
      default: Put<FB_BOOLEAN>(at, std::get<bool>(v) ? FB_TRUE : FB_FALSE); break;
    }
  }
}

void InputMessage::WriteBlob(size_t i, const std::string& bytes, Firebird::IAttachment* attachment,
                             Firebird::ITransaction* transaction, unsigned char* at) {
  ISC_QUAD id{};
  fb::Call([&] {
    auto* status = fb::Status();
    Firebird::IBlob* blob = attachment->createBlob(status, transaction, &id, 0, nullptr);
    try {
      // 70000 bytes go as 32768, 32768 and 4464; an empty text writes no segment and yields an
      // empty blob, not NULL.
      for (size_t pos = 0; pos < bytes.size(); pos += kBlobSegment) {
        size_t len = std::min(kBlobSegment, bytes.size() - pos);
        blob->putSegment(status, static_cast<unsigned>(len), bytes.data() + pos);
      }
      // A successful close also ends the interface, so release is called only on the failure path.
      blob->close(status);
    } catch (...) {
      blob->release();
      throw;
    }
  });
  Put<ISC_QUAD>(at, id);
}

}  // namespace corvan
