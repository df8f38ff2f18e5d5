// Length-prefixed property-list frames on a stream socket.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "znt/foundation/value.h"

namespace znt::courier {

// A frame: 4-byte big-endian length, then a binary property list. nullopt
// when the value cannot be written or is too large.
[[nodiscard]] std::optional<std::string> encodeFrame(const Value& message, std::string* error = nullptr);

// Splits a byte stream into frames.
class FrameReader {
 public:
  enum class Result { NeedMore, Frame, Malformed };

  void append(const char* data, std::size_t size) { buffer_.append(data, size); }
  // The next whole frame, decoded into message. Malformed (too long, or not a
  // dictionary) poisons the stream: the connection must be closed.
  Result next(Dictionary& message);

 private:
  std::string buffer_;
  std::size_t start_ = 0;
};

using Deadline = std::chrono::steady_clock::time_point;

// Writes all of data to a socket (blocking or not), waiting for room until
// the deadline. False on error or time-out.
bool writeAll(int fd, const std::string& data, Deadline deadline);

// Reads from a socket into reader until it yields a frame, the peer closes,
// or the deadline passes.
FrameReader::Result readFrame(int fd, FrameReader& reader, Dictionary& message, Deadline deadline, std::string* error);

}  // namespace znt::courier
