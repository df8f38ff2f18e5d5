#include "frames.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "znt/courierxpc/messaging_center.h"
#include "znt/foundation/property_list.h"

namespace znt::courier {

namespace {

int millisecondsUntil(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

bool waitFor(int fd, short events, Deadline deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, millisecondsUntil(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::optional<std::string> encodeFrame(const Value& message, std::string* error) {
  auto body = propertyListFromValue(message, PropertyListFormat::Binary, error);
  if (!body) return std::nullopt;
  if (body->size() > kMaxFrameSize) {
    if (error) *error = "message of " + std::to_string(body->size()) + " bytes is larger than a frame carries";
    return std::nullopt;
  }
  const auto size = static_cast<std::uint32_t>(body->size());
  std::string frame;
  frame.reserve(4 + body->size());
  for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xff);
  frame += *body;
  return frame;
}

FrameReader::Result FrameReader::next(Dictionary& message) {
  const std::size_t available = buffer_.size() - start_;
  if (available < 4) return Result::NeedMore;
  std::uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size = (size << 8) | static_cast<unsigned char>(buffer_[start_ + i]);
  if (size > kMaxFrameSize) return Result::Malformed;
  if (available < 4 + size) return Result::NeedMore;
  auto value = valueFromPropertyList(std::string_view(buffer_).substr(start_ + 4, size));
  start_ += 4 + size;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > 64 * 1024) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  if (!value || !value->asDictionary()) return Result::Malformed;
  message = std::move(*value->asDictionary());
  return Result::Frame;
}

bool writeAll(int fd, const std::string& data, Deadline deadline) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

FrameReader::Result readFrame(int fd, FrameReader& reader, Dictionary& message, Deadline deadline,
                              std::string* error) {
  char chunk[16 * 1024];
  for (;;) {
    const auto result = reader.next(message);
    if (result != FrameReader::Result::NeedMore) {
      if (result == FrameReader::Result::Malformed && error) *error = "malformed frame from the server";
      return result;
    }
    if (!waitFor(fd, POLLIN, deadline)) {
      if (error) *error = "no answer from the server in time";
      return FrameReader::Result::NeedMore;
    }
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      reader.append(chunk, static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      continue;
    } else {
      if (error) *error = n == 0 ? "the server closed the connection" : std::string("recv: ") + std::strerror(errno);
      return FrameReader::Result::NeedMore;
    }
  }
}

}  // namespace znt::courier
