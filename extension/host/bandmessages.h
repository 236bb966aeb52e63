#pragma once

// The native messaging side of the browser band: the extension asks this host
// for the catalogue, the interface language, the service address, the pair
// test and the encoded request address, so that those rules live only in
// core/.
//
// Framing (the browsers' native messaging): each message is a 32-bit length
// in the machine's byte order followed by that many bytes of UTF-8 JSON, in
// both directions.
//
// Requests are JSON objects {"id": ANY, "request": NAME, ...}; every reply
// echoes "id" (null for an id over kMaxIdBytes, which is refused) and holds
// either the answer's fields or "error" (a text). No reply is larger than
// kMaxReplyBytes.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace lexaro::bandhost {

// Requests are a few hundred bytes; a page address is at most a few kilobytes.
// Anything longer is refused unread rather than buffered (the length field
// alone would let a sender ask for 4 GB).
inline constexpr std::uint32_t kMaxRequestBytes = 1024 * 1024;
// Chromium refuses larger messages from a host.
inline constexpr std::uint32_t kMaxReplyBytes = 1024 * 1024;
// The extension numbers its requests; an id longer than this (as JSON) is
// not echoed, so that no reply can outgrow kMaxReplyBytes by its id.
inline constexpr std::size_t kMaxIdBytes = 1024;

// The band's warning when the service cannot be reached.
inline constexpr std::string_view kNoConnectionWarning =
    "Could not establish connection with server. Please check your internet connection and "
    "try again.";

// Answers one request. Never throws: a malformed request, an unknown name or
// a failure of the settings or the registry becomes an error reply.
std::string HandleMessage(std::string_view json);

// A reply {"id": null, "error": text}.
std::string ErrorReply(std::string_view text);

// Reads messages from `in` and writes one reply per message to `out` until
// `in` ends. A message over `maxRequest` bytes is answered with an error and
// its body skipped, so the stream stays in step; a length field cut short or
// a body that ends early ends the loop. Returns the number of messages read.
std::size_t Serve(std::istream& in, std::ostream& out, std::uint32_t maxRequest = kMaxRequestBytes);

// One framed message: the length in native byte order, then the bytes.
std::string Frame(std::string_view payload);

}  // namespace lexaro::bandhost
