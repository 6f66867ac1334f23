#include "api/transport/RequestReading.h"

#include <algorithm>
#include <vector>

#include "base/CaseInsensitive.h"

namespace corvan::transport {

namespace {

// The smallest buffer of a body.
constexpr std::size_t kFirstBodyBuffer = 16384;

std::size_t HeapBytes(const std::string& s) { return s.capacity() > std::string().capacity() ? s.capacity() : 0; }

std::string_view Trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

}  // namespace

bool MeteredBody::reader::Grow(std::size_t n) {
  Meter& meter = *body_.meter;
  std::string& text = body_.text;
  const std::size_t size = text.size();
  if (static_cast<long long>(size + n) > meter.most) {
    meter.fault = Meter::Fault::TooLarge;
    return false;
  }
  const std::size_t need = size + n;
  const std::size_t capacity = text.capacity();
  if (need <= capacity) return true;
  // The capacities halve down from the most this body can hold, so that each
  // growth doubles the last one and the last ends at that most (the string's
  // own growth would overshoot it). A growth holds the old and the new buffer
  // at once: both are counted while it lasts.
  std::size_t next = std::max(most_, need);
  while (next / 2 >= need && next / 2 >= kFirstBodyBuffer) next = (next + 1) / 2;
  const std::size_t estimate = std::max(next, 2 * capacity);
  if (!meter.memory->Take(static_cast<long long>(estimate))) {
    meter.fault = Meter::Fault::OverBudget;
    return false;
  }
  meter.charged += static_cast<long long>(estimate);
  const std::size_t before = HeapBytes(text);
  text.reserve(next);
  const std::size_t after = HeapBytes(text);
  if (after > estimate) {
    meter.memory->Force(static_cast<long long>(after - estimate));
    meter.charged += static_cast<long long>(after - estimate);
  } else {
    meter.memory->Give(static_cast<long long>(estimate - after));
    meter.charged -= static_cast<long long>(estimate - after);
  }
  // The old buffer is freed.
  meter.memory->Give(static_cast<long long>(before));
  meter.charged -= static_cast<long long>(before);
  return true;
}

int TransferCodingStatus(std::string_view codings) {
  // Codings a server may meet; none but chunked is decoded here.
  static const char* const kKnown[] = {"gzip", "x-gzip", "deflate", "compress", "x-compress", "identity"};
  std::vector<std::string_view> names;
  std::size_t at = 0;
  for (;;) {
    const auto comma = codings.find(',', at);
    std::string_view entry = codings.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    // A coding's parameters do not change what it is.
    entry = Trimmed(entry.substr(0, entry.find(';')));
    if (!entry.empty()) names.push_back(entry);
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  bool unknown = false;
  int chunked = 0;
  for (const auto name : names) {
    if (EqualsNoCase(name, "chunked")) {
      ++chunked;
    } else if (std::none_of(std::begin(kKnown), std::end(kKnown), [&](const char* k) { return EqualsNoCase(name, k); })) {
      unknown = true;
    }
  }
  if (unknown) return 501;
  if (names.empty() || !EqualsNoCase(names.back(), "chunked") || chunked > 1) return 400;
  return names.size() == 1 ? 0 : 501;
}

bool FoldsLines(std::string_view raw) {
  for (std::size_t at = raw.find('\n'); at != std::string_view::npos && at + 1 < raw.size(); at = raw.find('\n', at + 1))
    if (raw[at + 1] == ' ' || raw[at + 1] == '\t') return true;
  return false;
}

}  // namespace corvan::transport
