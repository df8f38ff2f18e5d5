#include "process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace znt::app {

namespace {

// The machine's process table: /proc is the kernel's, not a device file.
constexpr const char* kProcFolder = "/proc";

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

// Reads a small /proc file of a process folder into buffer; its length, or
// -1 when it cannot be read.
ssize_t readSmallFile(int folder, const char* name, char* buffer, std::size_t size) {
  const Descriptor fd(::openat(folder, name, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return -1;
  std::size_t length = 0;
  while (length < size) {
    const ssize_t n = ::read(fd.get(), buffer + length, size - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(length);
}

template <typename Number>
bool parseNumber(std::string_view& text, Number& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

std::optional<ProcessEntry> readProcessAt(int procFolder, const char* name) {
  const Descriptor folder(::openat(procFolder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return std::nullopt;

  // "pid (name) state ppid pgrp ...": the name may hold anything, so the
  // fields are read after its last parenthesis.
  char stat[1024];
  const ssize_t statLength = readSmallFile(folder.get(), "stat", stat, sizeof stat);
  if (statLength <= 0) return std::nullopt;
  const std::string_view statText(stat, static_cast<std::size_t>(statLength));
  const auto open = statText.find('(');
  const auto close = statText.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  ProcessEntry entry;
  std::string_view head = statText.substr(0, open);
  std::string_view rest = statText.substr(close + 1);
  if (!parseNumber(head, entry.pid) || rest.size() < 3) return std::nullopt;
  rest.remove_prefix(3);  // " S "
  if (!parseNumber(rest, entry.parent) || !parseNumber(rest, entry.group)) return std::nullopt;
  entry.name.assign(statText.substr(open + 1, close - open - 1));

  // "Tgid:\tprocess" (a thread's folder, reachable by its id, names its
  // process here) and "Uid:\treal\teffective\tsaved\tfs".
  char status[4096];
  const ssize_t statusLength = readSmallFile(folder.get(), "status", status, sizeof status);
  if (statusLength <= 0) return std::nullopt;
  const std::string_view statusText(status, static_cast<std::size_t>(statusLength));
  const auto tgid = statusText.find("\nTgid:");
  std::string_view processID = tgid == std::string_view::npos ? std::string_view() : statusText.substr(tgid + 6);
  pid_t process = 0;
  if (!parseNumber(processID, process) || process != entry.pid) return std::nullopt;
  const auto uid = statusText.find("\nUid:");
  if (uid == std::string_view::npos) return std::nullopt;
  std::string_view ids = statusText.substr(uid + 5);
  uid_t real = 0;
  if (!parseNumber(ids, real) || !parseNumber(ids, entry.effectiveUser)) return std::nullopt;
  return entry;
}

bool isProcessFolder(const char* name) {
  if (*name < '1' || *name > '9') return false;
  for (const char* c = name; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<ProcessEntry>> readProcessTable() {
  DIR* proc = ::opendir(kProcFolder);
  if (!proc) return std::nullopt;
  std::vector<ProcessEntry> table;
  errno = 0;
  while (const dirent* entry = ::readdir(proc)) {
    if (!isProcessFolder(entry->d_name)) continue;
    if (auto process = readProcessAt(::dirfd(proc), entry->d_name)) table.push_back(std::move(*process));
  }
  ::closedir(proc);
  std::sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return table;
}

std::optional<ProcessEntry> readProcess(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const Descriptor proc(::open(kProcFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (proc.get() < 0) return std::nullopt;
  return readProcessAt(proc.get(), std::to_string(pid).c_str());
}

std::optional<std::uint64_t> residentMemory(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const Descriptor proc(::open(kProcFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (proc.get() < 0) return std::nullopt;
  const Descriptor folder(::openat(proc.get(), std::to_string(pid).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return std::nullopt;
  // A process that has ended but is not reaped yet has no memory left to
  // measure: it counts as gone. Its state follows the name's ")".
  char stat[1024];
  const ssize_t statLength = readSmallFile(folder.get(), "stat", stat, sizeof stat);
  const std::string_view statText(stat, statLength > 0 ? static_cast<std::size_t>(statLength) : 0);
  const auto close = statText.rfind(')');
  if (close == std::string_view::npos || close + 2 >= statText.size() || statText[close + 2] == 'Z') {
    return std::nullopt;
  }
  // "size resident shared ..." in pages.
  char statm[256];
  const ssize_t length = readSmallFile(folder.get(), "statm", statm, sizeof statm);
  if (length <= 0) return std::nullopt;
  std::string_view text(statm, static_cast<std::size_t>(length));
  std::uint64_t size = 0, resident = 0;
  if (!parseNumber(text, size) || !parseNumber(text, resident)) return std::nullopt;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace znt::app
