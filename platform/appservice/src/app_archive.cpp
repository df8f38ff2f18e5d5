#include "znt/appservice/app_archive.h"

#include <sys/stat.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "znt/foundation/property_list.h"

namespace znt::appservice {

namespace {

constexpr std::string_view kPayload = "Payload/";
constexpr std::string_view kEntitlementsFile = "archived-expanded-entitlements.xcent";

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;

bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// Whether an entry name could lead anywhere but below where it is unpacked.
bool leavesItsFolder(std::string_view name) {
  if (name.starts_with('/') || name.starts_with('\\') || name.find('\0') != std::string_view::npos) return true;
  while (!name.empty()) {
    const auto slash = name.find_first_of("/\\");
    if (name.substr(0, slash) == "..") return true;
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  return false;
}

bool isSymbolicLink(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

std::optional<std::string> readEntry(zip_t* archive, zip_uint64_t index, std::string* error) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
    fail(error, std::string("cannot read the archive entry ") + zip_get_name(archive, index, 0));
    return std::nullopt;
  }
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(archive, index, 0), zip_fclose);
  std::string content(st.size, '\0');
  if (!file || zip_fread(file.get(), content.data(), st.size) != static_cast<zip_int64_t>(st.size)) {
    fail(error, std::string("cannot read the archive entry ") + st.name + ": " + zip_strerror(archive));
    return std::nullopt;
  }
  return content;
}

std::string firstText(const Dictionary& info, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (std::string text = infoText(info, key); !text.empty()) return text;
  }
  return {};
}

}  // namespace

std::optional<AppLayout> readAppArchive(const std::string& hostPath, std::string* error) {
  int code = 0;
  ZipArchive archive(zip_open(hostPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!archive) {
    if (code == ZIP_ER_NOENT || code == ZIP_ER_OPEN) {
      fail(error, "cannot open the app archive " + hostPath + ": " + std::strerror(errno));
    } else {
      zip_error_t why;
      zip_error_init_with_code(&why, code);
      fail(error, hostPath + " is not an app archive (a zip file): " + zip_error_strerror(&why));
      zip_error_fini(&why);
    }
    return std::nullopt;
  }

  // The one app folder, and every entry checked before anything is read.
  std::string app;  // "Payload/<Name>.app/"
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    if (!raw) continue;
    const std::string_view name = raw;
    if (leavesItsFolder(name)) {
      fail(error, "the app archive entry '" + std::string(name) + "' would land outside the app");
      return std::nullopt;
    }
    if (!name.starts_with(kPayload)) continue;
    const auto slash = name.find('/', kPayload.size());
    const std::string_view folder = name.substr(0, slash == std::string_view::npos ? name.size() : slash + 1);
    if (!folder.ends_with(".app/")) continue;
    if (app.empty()) {
      app = folder;
    } else if (app != folder) {
      fail(error, "the app archive holds more than one app (" + app + ", " + std::string(folder) + ")");
      return std::nullopt;
    }
    if (isSymbolicLink(archive.get(), static_cast<zip_uint64_t>(i))) {
      fail(error, "the app archive entry '" + std::string(name) + "' is a symbolic link");
      return std::nullopt;
    }
  }
  if (app.empty()) {
    fail(error, "the app archive holds no app (Payload/<Name>.app)");
    return std::nullopt;
  }

  AppLayout layout;
  layout.bundleName = app.substr(kPayload.size(), app.size() - kPayload.size() - 5);
  std::optional<std::string> infoData;
  for (zip_int64_t i = 0; i < count; ++i) {
    const std::string_view name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    if (!name.starts_with(app) || name.ends_with('/')) continue;  // folders come with their files
    const std::string relative(name.substr(app.size()));
    auto content = readEntry(archive.get(), static_cast<zip_uint64_t>(i), error);
    if (!content) return std::nullopt;
    if (relative == "Info.plist") {
      infoData = std::move(content);
      continue;
    }
    if (!isBundleRelativePath(relative)) {
      fail(error, "the app archive entry '" + std::string(name) + "' would land outside the app");
      return std::nullopt;
    }
    if (relative == kEntitlementsFile) {
      if (auto value = valueFromPropertyList(*content); value && value->asDictionary()) {
        layout.entitlements = *value->asDictionary();
      }
    }
    layout.files.push_back(BundleFile{relative, std::move(*content)});
  }
  if (!infoData) {
    fail(error, "the app in the archive has no Info.plist (" + app + "Info.plist)");
    return std::nullopt;
  }
  std::string why;
  auto info = valueFromPropertyList(*infoData, &why);
  if (!info || !info->asDictionary()) {
    fail(error, "the app's Info.plist in the archive is not a property list of a dictionary" +
                    (why.empty() ? std::string() : ": " + why));
    return std::nullopt;
  }
  layout.info = std::move(*info->asDictionary());
  layout.identifier = infoText(*layout.info, "CFBundleIdentifier");
  if (layout.identifier.empty()) {
    fail(error, "the app in the archive has no identifier (CFBundleIdentifier)");
    return std::nullopt;
  }
  layout.name = firstText(*layout.info, {"CFBundleDisplayName", "CFBundleName"});
  if (layout.name.empty()) layout.name = layout.bundleName;
  layout.version = firstText(*layout.info, {"CFBundleShortVersionString", "CFBundleVersion"});
  if (layout.entitlements) {
    if (const Value* groups = layout.entitlements->find(Value(kApplicationGroupsEntitlement));
        groups && groups->asArray()) {
      for (const Value& group : *groups->asArray()) {
        if (group.asString()) layout.groups.push_back(*group.asString());
      }
    }
  }
  return layout;
}

bool writeArchive(const std::string& hostPath, const std::vector<ArchiveEntry>& entries, std::string* error) {
  int code = 0;
  ZipArchive archive(zip_open(hostPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (!archive) return fail(error, "cannot create " + hostPath);
  for (const auto& entry : entries) {
    zip_source_t* source = zip_source_buffer(archive.get(), entry.content.data(), entry.content.size(), 0);
    const zip_int64_t index =
        source ? zip_file_add(archive.get(), entry.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (source) zip_source_free(source);
      return fail(error, "cannot add " + entry.name + " to " + hostPath + ": " + zip_strerror(archive.get()));
    }
    const mode_t mode = entry.symbolicLink ? (S_IFLNK | 0777) : (S_IFREG | 0644);
    zip_file_set_external_attributes(archive.get(), static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(mode) << 16);
  }
  // Written on close; the buffers above must live until then.
  if (zip_close(archive.get()) != 0) return fail(error, "cannot write " + hostPath + ": " + zip_strerror(archive.get()));
  (void)archive.release();
  return true;
}

std::vector<ArchiveEntry> appArchiveEntries(std::string_view identifier, std::string_view name,
                                            std::string_view version) {
  const std::string app = std::string(kPayload) + std::string(name) + ".app/";
  const Dictionary info{{"CFBundleIdentifier", std::string(identifier)},
                        {"CFBundleName", std::string(name)},
                        {"CFBundleDisplayName", std::string(name)},
                        {"CFBundleShortVersionString", std::string(version)},
                        {"CFBundleVersion", std::string(version)},
                        {"CFBundleExecutable", std::string(name)},
                        {"CFBundlePackageType", "APPL"}};
  return {
      {app + "Info.plist", propertyListFromValue(info, PropertyListFormat::Xml).value_or(""), false},
      {app + std::string(name), "\xcf\xfa\xed\xfe placeholder executable\n", false},
  };
}

}  // namespace znt::appservice
