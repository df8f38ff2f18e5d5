#include "view_server.h"

#include <sys/random.h>
#include <sys/socket.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <mutex>
#include <vector>

#include "hid_json.h"
#include "screen_protocol.h"
#include "snapshot_feed.h"
#include "view_assets.h"
#include "znt/foundation/device_profile.h"
#include "znt/foundation/json.h"
#include "znt/foundation/mach_time.h"

namespace znt::sim::view {

namespace {

using namespace std::chrono_literals;

constexpr auto kPollInterval = 5ms;
constexpr auto kRetryInterval = 200ms;
// A stream that has nothing to say sends a comment this often, so that a
// page that went away is noticed and its thread freed.
constexpr auto kStreamHeartbeat = 5s;
// Each open stream holds one of the server's threads (it has 8).
constexpr int kMaxStreams = 4;
constexpr std::size_t kMaxBody = 1 << 20;
constexpr char kKeyHeader[] = "X-Zentara-Key";

std::string randomKey() {
  unsigned char bytes[16];
  std::size_t have = 0;
  while (have < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + have, sizeof bytes - have, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("no random bytes: ") + std::strerror(errno));
    have += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key.push_back(kDigits[b >> 4]);
    key.push_back(kDigits[b & 15]);
  }
  return key;
}

// Compares in time that does not depend on where the texts differ.
bool sameKey(std::string_view given, std::string_view key) {
  if (given.size() != key.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < key.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ key[i]);
  return difference == 0;
}

// The host as it is written in a URL.
std::string urlHost(const std::string& host) {
  if (host == "0.0.0.0") return "127.0.0.1";
  if (host == "::") return "[::1]";
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::string contentType(std::string_view path) {
  if (path.ends_with(".html")) return "text/html; charset=utf-8";
  if (path.ends_with(".css")) return "text/css; charset=utf-8";
  if (path.ends_with(".js")) return "text/javascript; charset=utf-8";
  return "application/octet-stream";
}

void answerJson(httplib::Response& res, int status, const Value& body) {
  res.status = status;
  res.set_content(jsonFromValue(body).value_or("{}"), "application/json");
}

void refuse(httplib::Response& res, int status, const std::string& why) {
  answerJson(res, status, Dictionary{{"error", why}});
}

// Maps the page's clock (milliseconds) onto the HID clock (ticks), so that a
// batch of events posted together keeps the spacing they were made with.
// The map is anchored at "now" on the first event, and again whenever the
// page's time would run ahead of the HID clock or lag it by more than a
// second (a new page, or one that slept). Timestamps only go forward, by a
// tick at least: the recorder drops an event stamped like the one before.
class PageClock {
 public:
  std::uint64_t ticksFor(double pageMs) {
    const std::uint64_t now = mach_absolute_time();
    double ticks = anchored_ ? anchorTicks_ + (pageMs - anchorMs_) * ticksPerMs() : -1;
    if (!anchored_ || ticks > static_cast<double>(now) || ticks < static_cast<double>(now) - 1000 * ticksPerMs()) {
      anchored_ = true;
      anchorMs_ = pageMs;
      anchorTicks_ = static_cast<double>(now);
      ticks = anchorTicks_;
    }
    last_ = std::max(static_cast<std::uint64_t>(ticks), last_ + 1);
    return last_;
  }

 private:
  static double ticksPerMs() {
    static const double perMs = [] {
      mach_timebase_info_data_t scale{};
      mach_timebase_info(&scale);
      return 1e6 * scale.denom / scale.numer;
    }();
    return perMs;
  }

  bool anchored_ = false;
  double anchorMs_ = 0;
  double anchorTicks_ = 0;
  std::uint64_t last_ = 0;
};

}  // namespace

bool ListenAddress::isLoopback() const {
  if (host == "localhost" || host == "::1") return true;
  unsigned a = 0, b = 0, c = 0, d = 0;
  char extra = 0;
  return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &extra) == 4 && a == 127 && b < 256 &&
         c < 256 && d < 256;
}

bool parseListenAddress(const std::string& text, ListenAddress& address, std::string& error) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    error = "--listen takes HOST:PORT, e.g. 127.0.0.1:8730";
    return false;
  }
  std::string host = text.substr(0, colon);
  if (host.front() == '[') {
    if (host.back() != ']' || host.size() < 3) {
      error = "an IPv6 host is written in brackets, e.g. [::1]:8730";
      return false;
    }
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    error = "an IPv6 host is written in brackets, e.g. [::1]:8730";
    return false;
  }
  const std::string port = text.substr(colon + 1);
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(port) > 65535) {
    error = "the port is a number from 0 to 65535 (0: any free port)";
    return false;
  }
  address.host = host;
  address.port = std::stoi(port);
  return true;
}

struct ViewServer::State {
  ListenAddress address;
  int port = 0;
  const std::string key = randomKey();
  std::string device;
  // Declared before the server: the streams it ends hold watches of the feed.
  SnapshotFeed feed{kPollInterval, kRetryInterval};
  std::atomic<int> streams{0};
  std::mutex hidMutex;  // posts in the order the page sent them
  PageClock pageClock;
  httplib::Server http;

  // The Host header must name a loopback server when it listens on loopback.
  bool hostAllowed(const httplib::Request& req) const {
    if (!address.isLoopback()) return true;
    const std::string host = req.get_header_value("Host");
    std::string suffix(1, ':');
    suffix += std::to_string(port);
    if (!host.ends_with(suffix)) return false;
    const std::string_view name = std::string_view(host).substr(0, host.size() - suffix.size());
    return name == "127.0.0.1" || name == "localhost" || name == "[::1]" || name == urlHost(address.host);
  }

  bool keyGiven(const std::string& given) const { return sameKey(given, key); }

  // A POST from the page: its key, and its own origin.
  bool fromPage(const httplib::Request& req, httplib::Response& res) const {
    if (!keyGiven(req.get_header_value(kKeyHeader))) {
      refuse(res, 403, "this needs the key of the URL that zntsim view printed");
      return false;
    }
    if (req.get_header_value("Origin") != "http://" + req.get_header_value("Host")) {
      refuse(res, 403, "only the view's own page may send input");
      return false;
    }
    return true;
  }

  void serveAsset(const httplib::Request& req, httplib::Response& res) const {
    const std::string path = req.path == "/" ? "/index.html" : req.path;
    for (const auto& asset : viewAssets()) {
      if (asset.path == path) {
        res.set_content(asset.body.data(), asset.body.size(), contentType(path));
        return;
      }
    }
    res.status = 404;
  }

  void serveEvents(const httplib::Request& req, httplib::Response& res) {
    if (!keyGiven(req.get_param_value("key"))) return refuse(res, 403, "the stream needs the view's key");
    if (streams.fetch_add(1) >= kMaxStreams) {
      --streams;
      return refuse(res, 503, "too many pages are open on this view");
    }
    auto watch = std::make_shared<SnapshotFeed::Watch>(feed);
    auto seen = std::make_shared<std::uint64_t>(0);
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, watch, seen](std::size_t offset, httplib::DataSink& sink) {
          std::string message;
          if (offset == 0) message = "retry: 1000\nevent: device\ndata: " + device + "\n\n";
          const auto frame = feed.next(*seen, std::chrono::steady_clock::now() + kStreamHeartbeat);
          if (feed.closed()) {
            sink.done();
            return true;
          }
          if (frame) {
            *seen = frame->version;
            const std::string data =
                frame->snapshot.empty()
                    ? jsonFromValue(Dictionary{{"error", frame->error}}).value_or("{}")
                    : "{\"snapshot\":" + frame->snapshot + "}";
            message += "event: screen\ndata: " + data + "\n\n";
          } else {
            message += ": still here\n\n";
          }
          return sink.write(message.data(), message.size());
        },
        [this](bool) { --streams; });
  }

  void postHID(const httplib::Request& req, httplib::Response& res) {
    if (!fromPage(req, res)) return;
    std::string error;
    const auto body = valueFromJson(req.body, &error);
    const Value* events = body ? (*body)["events"] : nullptr;
    if (!events || !events->asArray()) {
      return refuse(res, 400, "the body is {\"events\": [{\"at\": MS, \"event\": {...}}]}");
    }
    const std::lock_guard lock(hidMutex);
    // Every event is built before any is posted: a bad batch posts nothing.
    std::vector<std::shared_ptr<iokit::HIDEvent>> built;
    for (const Value& entry : *events->asArray()) {
      const Value* at = entry["at"];
      const Value* event = entry["event"];
      if (!at || !at->asNumber() || at->asBoolean() || !event) {
        return refuse(res, 400, "each entry is {\"at\": MS, \"event\": {...}}");
      }
      auto made = hidEventFromJson(*event, pageClock.ticksFor(at->asNumber()->toDouble()), error);
      if (!made) return refuse(res, 400, "event " + std::to_string(built.size() + 1) + ": " + error);
      built.push_back(std::move(made));
    }
    for (const auto& event : built) {
      if (iokit::postHIDEvent(*event, &error) < 0) return refuse(res, 500, "cannot post: " + error);
    }
    answerJson(res, 200, Dictionary{{"posted", static_cast<std::int64_t>(built.size())}});
  }

  void tapAlert(const httplib::Request& req, httplib::Response& res) {
    if (!fromPage(req, res)) return;
    const auto body = valueFromJson(req.body);
    const Value* title = body ? (*body)["title"] : nullptr;
    if (!title || !title->asString()) return refuse(res, 400, "the body is {\"title\": \"...\"}");
    std::string error;
    const auto answer =
        springboard::requestSpringBoard(Dictionary{{"request", "tapAlertButton"}, {"title", *title}}, &error);
    if (!answer) return refuse(res, 502, error);
    answerJson(res, (*answer)["error"] ? 409 : 200, *answer);
  }

  void route() {
    http.set_default_headers({
        {"Cache-Control", "no-store"},
        {"X-Frame-Options", "DENY"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
    });
    http.set_payload_max_length(kMaxBody);
    // The library's default adds SO_REUSEPORT, which would let a second
    // server share the port (and take some of the page's requests).
    http.set_socket_options([](int socket) {
      const int yes = 1;
      ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (hostAllowed(req)) return httplib::Server::HandlerResponse::Unhandled;
      refuse(res, 421, "this server answers to its loopback address only");
      return httplib::Server::HandlerResponse::Handled;
    });
    http.Get("/events", [this](const httplib::Request& req, httplib::Response& res) { serveEvents(req, res); });
    http.Post("/hid", [this](const httplib::Request& req, httplib::Response& res) { postHID(req, res); });
    http.Post("/alert/tap", [this](const httplib::Request& req, httplib::Response& res) { tapAlert(req, res); });
    http.Get(R"(/[a-z]*(\.[a-z]+)?)",
             [this](const httplib::Request& req, httplib::Response& res) { serveAsset(req, res); });
  }
};

ViewServer::ViewServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

ViewServer::~ViewServer() { stop(); }

std::unique_ptr<ViewServer> ViewServer::bind(const ListenAddress& address, std::string& error) {
  auto state = std::make_unique<State>();
  state->address = address;
  const DeviceProfile profile = DeviceProfile::load();
  state->device = jsonFromValue(Dictionary{{"width", profile.screenWidthPoints()},
                                           {"height", profile.screenHeightPoints()},
                                           {"scale", profile.screenScale},
                                           {"name", profile.deviceName}})
                      .value_or("{}");
  state->route();
  errno = 0;
  if (address.port == 0) {
    state->port = state->http.bind_to_any_port(address.host);
  } else {
    state->port = state->http.bind_to_port(address.host, address.port) ? address.port : -1;
  }
  if (state->port <= 0) {
    error = "cannot listen on " + urlHost(address.host) + ":" + std::to_string(address.port) +
            (errno ? std::string(": ") + std::strerror(errno) : std::string());
    return nullptr;
  }
  return std::unique_ptr<ViewServer>(new ViewServer(std::move(state)));
}

int ViewServer::port() const { return state_->port; }

std::string ViewServer::url() const {
  return "http://" + urlHost(state_->address.host) + ":" + std::to_string(state_->port) + "/#key=" + state_->key;
}

bool ViewServer::run() { return state_->http.listen_after_bind(); }

bool ViewServer::serving() const { return state_->http.is_running(); }

void ViewServer::stop() {
  state_->feed.close();
  state_->http.stop();
}

}  // namespace znt::sim::view
