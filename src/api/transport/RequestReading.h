#pragma once
// Reading one request off a connection: the body type that Beast's parser
// fills, which charges each byte of a body to the request memory as it
// arrives and stops at the body's bound, and the checks of a parsed header
// that the parser leaves to the server (RFC 9112: the transfer codings, a
// length beside a coding, line folding, the Host field, the version).

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "api/transport/Admission.h"

namespace corvan::transport {

// The body of a request as it is read: its bytes, and what they hold of the
// request memory. Set `memory` and `most` before the parser reads the body.
struct Meter {
  enum class Fault { None, TooLarge, OverBudget };

  RequestMemory* memory = nullptr;
  long long most = 0;       // the largest body taken
  long long charged = 0;    // bytes of the memory that the body's buffer holds
  Fault fault = Fault::None;

  // Gives back what the body holds.
  void Release() {
    if (memory && charged) memory->Give(charged);
    charged = 0;
  }
};

struct MeteredBody {
  struct value_type {
    std::string text;
    Meter* meter = nullptr;
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
      ec = {};
      // Never more than the declared length, or than the bound for a body of
      // unknown length, is held.
      const Meter& meter = *body_.meter;
      most_ = length && static_cast<long long>(*length) < meter.most ? static_cast<size_t>(*length)
                                                                      : static_cast<size_t>(meter.most);
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      const std::size_t n = boost::asio::buffer_size(buffers);
      if (!Grow(n)) {
        ec = boost::beast::http::error::body_limit;
        return 0;
      }
      for (const auto piece : boost::beast::buffers_range_ref(buffers))
        body_.text.append(static_cast<const char*>(piece.data()), piece.size());
      ec = {};
      return n;
    }

    void finish(boost::beast::error_code& ec) { ec = {}; }

   private:
    // Makes room for `n` more bytes, charged to the memory; false with the
    // meter's fault set when they do not fit.
    bool Grow(std::size_t n);

    value_type& body_;
    std::size_t most_ = 0;
  };
};

// The reply a header's framing fault calls for (status and message), or
// status 0 when the header is sound. `header` is the header Beast parsed;
// `folded`: its bytes fold a field over lines (FoldsLines).
struct FramingFault {
  int status = 0;
  const char* message = "";
};
template <class Fields>
FramingFault CheckFraming(const boost::beast::http::request_header<Fields>& header, bool folded);

// What a transfer-coding list asks of the server: 0 for a final "chunked"
// alone, 400 for a list whose last coding is not "chunked" (or that names it
// twice), 501 for a coding the server does not decode.
int TransferCodingStatus(std::string_view codings);

// True when the header's bytes fold a field value over lines (obs-fold).
bool FoldsLines(std::string_view raw);

}  // namespace corvan::transport

#include "api/transport/RequestReading.ipp"
