#pragma once
// The address of the terminal behind a load balancer. Only a peer named in
// "ProxyFidati" may say, through X-Forwarded-For, whom it forwards for; from
// any other peer the header is ignored, so a terminal cannot claim another's
// address. Through a chain of trusted proxies the client is the right-most
// address of the header that is not itself a trusted proxy (each proxy
// appends the address it was reached from; only the right part written by our
// own proxies can be believed). A header that is not a plain list of
// addresses, or longer than kMaxForwardedBytes / kMaxForwardedHops, is not
// believed at all: the peer is the client.
//
// Addresses are compared and returned in one form: IPv4 as a.b.c.d (an
// IPv4-mapped IPv6 address is its IPv4 form), IPv6 in its shortest standard form. Pure
// functions; thread-safe.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvan {

inline constexpr std::size_t kMaxForwardedBytes = 4096;
inline constexpr std::size_t kMaxForwardedHops = 32;

// The "ProxyFidati" setting: addresses separated by commas, semicolons or
// blanks. Entries that are not addresses are left out and returned in
// `scartati` when given (for the log; they come from our own settings file).
std::vector<std::string> ProxyFidati(std::string_view impostazione, std::vector<std::string>* scartati = nullptr);

// One address in the common form; empty when `testo` is not an address. An
// IPv4 address with a port ("a.b.c.d:p") and a bracketed IPv6 one with or
// without a port ("[v6]:p") are accepted, the port dropped.
std::string NormalizedAddress(std::string_view testo);

// True when `xForwardedFor` (the fields joined by commas) is a plain list of
// at most kMaxForwardedHops addresses within kMaxForwardedBytes: the only
// form a trusted proxy sends. The listener refuses a request from a trusted
// proxy whose header is not, rather than take the proxy for the client.
bool ForwardedForReadable(std::string_view xForwardedFor);

// The client for a request from `peer` carrying `xForwardedFor` (every
// X-Forwarded-For header of the request joined by commas; empty when none).
std::string ResolveClientAddress(const std::vector<std::string>& proxyFidati, std::string_view peer,
                            std::string_view xForwardedFor);

}  // namespace corvan
