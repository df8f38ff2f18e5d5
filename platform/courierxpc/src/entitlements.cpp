#include "znt/courierxpc/entitlements.h"

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "znt/foundation/property_list.h"

extern char** environ;

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77  // Linux 6.5; older C libraries do not name it
#endif

namespace znt {

namespace {

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

bool readAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  auto* out = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

std::optional<Dictionary> fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return std::nullopt;
}

// The pid a pidfd refers to, from its fdinfo; -1 when the process is gone.
pid_t pidOfPidfd(int pidfd) {
  std::ifstream in("/proc/self/fdinfo/" + std::to_string(pidfd));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Pid:", 0) == 0) return static_cast<pid_t>(std::stol(line.substr(4)));
  }
  return -1;
}

bool stillAlive(int pidfd) { return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0; }

}  // namespace

std::optional<Dictionary> entitlementsOfExecutable(int fd, std::string* error) {
  Elf64_Ehdr header;
  if (!readAt(fd, &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    return fail(error, "not an ELF file");
  }
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr)) {
    return fail(error, "not a 64-bit ELF file");
  }
  if (header.e_shnum == 0 || header.e_shstrndx >= header.e_shnum || header.e_shnum > 0xff00) {
    return Dictionary{};  // no section table: nothing is entitled
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!readAt(fd, sections.data(), sections.size() * sizeof(Elf64_Shdr), header.e_shoff)) {
    return fail(error, "truncated section table");
  }
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  if (names.sh_size > (1u << 20)) return fail(error, "section name table too large");
  std::string nameTable(names.sh_size, '\0');
  if (!readAt(fd, nameTable.data(), nameTable.size(), names.sh_offset)) return fail(error, "truncated section names");

  for (const Elf64_Shdr& section : sections) {
    if (section.sh_name >= nameTable.size()) continue;
    if (std::strcmp(nameTable.c_str() + section.sh_name, kEntitlementsSection) != 0) continue;
    if (section.sh_type == SHT_NOBITS || section.sh_size > kMaxEntitlementsSize) {
      return fail(error, "entitlements section of an unexpected kind or size");
    }
    std::string text(section.sh_size, '\0');
    if (!readAt(fd, text.data(), text.size(), section.sh_offset)) return fail(error, "truncated entitlements");
    text.resize(std::strlen(text.c_str()));  // padding after the text
    std::string why;
    auto value = valueFromPropertyList(text, &why);
    if (!value || !value->asDictionary()) return fail(error, "entitlements are not a dictionary: " + why);
    return std::move(*value->asDictionary());
  }
  return Dictionary{};
}

std::optional<Dictionary> entitlementsOfExecutableAt(const std::string& hostPath, std::string* error) {
  Fd fd(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(error, hostPath + ": " + std::strerror(errno));
  return entitlementsOfExecutable(fd.get(), error);
}

bool hasEntitlement(const Dictionary& entitlements, std::string_view name) {
  const Value* value = entitlements.find(Value(name));
  return value && value->asBoolean() && *value->asBoolean();
}

std::optional<Dictionary> peerEntitlements(int socketFd, std::string* error) {
  int pidfd = -1;
  socklen_t length = sizeof pidfd;
  if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) < 0) {
    if (errno != ENOPROTOOPT) return fail(error, std::string("SO_PEERPIDFD: ") + std::strerror(errno));
    ucred credentials{};
    length = sizeof credentials;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) < 0 || credentials.pid <= 0) {
      return fail(error, "the peer's credentials are unknown");
    }
    pidfd = static_cast<int>(::syscall(SYS_pidfd_open, credentials.pid, 0));
    if (pidfd < 0) return fail(error, std::string("pidfd_open: ") + std::strerror(errno));
  }
  Fd pinned(pidfd);
  const pid_t pid = pidOfPidfd(pinned.get());
  if (pid <= 0) return fail(error, "the peer has exited");
  // The file the process runs, whatever its path has become since.
  Fd executable(::open(("/proc/" + std::to_string(pid) + "/exe").c_str(), O_RDONLY | O_CLOEXEC));
  if (executable.get() < 0) return fail(error, "cannot open the peer's executable: " + std::string(std::strerror(errno)));
  // Alive now means the pid was not reused while the file was opened.
  if (!stillAlive(pinned.get())) return fail(error, "the peer has exited");
  return entitlementsOfExecutable(executable.get(), error);
}

bool signExecutable(const std::string& programHostPath, const std::string& entitlementsHostPath, std::string* error) {
  auto fail = [error](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  std::string text;
  {
    std::ifstream in(entitlementsHostPath, std::ios::binary);
    if (!in) return fail(entitlementsHostPath + ": cannot be read");
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::string why;
  const auto value = valueFromPropertyList(text, &why);
  if (!value || !value->asDictionary()) return fail(entitlementsHostPath + ": not a property list dictionary " + why);
  // Always stored as XML text, whatever form it came in.
  const auto xml = propertyListFromValue(*value, PropertyListFormat::Xml, &why);
  if (!xml || xml->size() >= kMaxEntitlementsSize) return fail("entitlements cannot be written: " + why);
  struct stat programStat{};
  if (::stat(programHostPath.c_str(), &programStat) < 0 || !S_ISREG(programStat.st_mode)) {
    return fail(programHostPath + ": not a file");
  }
  std::string why2;
  if (!entitlementsOfExecutableAt(programHostPath, &why2)) return fail(programHostPath + ": " + why2);

  const std::string sectionFile = programHostPath + ".entitlements.tmp";
  const std::string signedFile = programHostPath + ".signed.tmp";
  {
    std::ofstream out(sectionFile, std::ios::binary | std::ios::trunc);
    out << *xml;
    if (!out) return fail(sectionFile + ": cannot be written");
  }
  const std::string section = kEntitlementsSection;
  std::vector<std::string> args = {"objcopy", "--remove-section", section, "--add-section",
                                   section + "=" + sectionFile, "--set-section-flags", section + "=readonly",
                                   programHostPath, signedFile};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int status = -1;
  const int spawned = ::posix_spawnp(&pid, "objcopy", nullptr, nullptr, argv.data(), environ);
  if (spawned == 0) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::unlink(sectionFile.c_str());
  if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ::unlink(signedFile.c_str());
    return fail(spawned != 0 ? std::string("cannot run objcopy: ") + std::strerror(spawned) : "objcopy failed");
  }
  ::chmod(signedFile.c_str(), programStat.st_mode & 07777);
  if (::rename(signedFile.c_str(), programHostPath.c_str()) < 0) {
    ::unlink(signedFile.c_str());
    return fail(programHostPath + ": " + std::strerror(errno));
  }
  return true;
}

}  // namespace znt
