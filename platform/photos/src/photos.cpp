#include "znt/photos/photos.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include <unistd.h>

#include "znt/foundation/device_root.h"

namespace znt::photos {

namespace {

namespace fs = std::filesystem;

constexpr char kErrorDomain[] = "PHPhotosErrorDomain";
constexpr int kErrorAccessDenied = 3311;  // the library's "operation could not be completed" for files
constexpr int kErrorNestedChange = 3300;

// The deletions asked for by the change block running on this thread.
thread_local std::vector<std::string>* currentDeletions = nullptr;

std::string libraryHostPath() { return znt::devicePath(kPhotoLibraryPath); }

}  // namespace

std::vector<std::shared_ptr<PHAsset>> PHAsset::fetchAssetsWithOptions(const void* /*options*/) {
  std::vector<std::string> found;
  std::error_code ec;
  const fs::path library = libraryHostPath();
  for (fs::directory_iterator album(library, ec), end; !ec && album != end; album.increment(ec)) {
    if (!album->is_directory(ec) || album->path().filename().string().starts_with('.')) continue;
    for (fs::directory_iterator file(album->path(), ec), fileEnd; !ec && file != fileEnd; file.increment(ec)) {
      const std::string name = file->path().filename().string();
      if (name.starts_with('.') || !file->is_regular_file(ec)) continue;
      found.push_back(album->path().filename().string() + "/" + name);
    }
    ec.clear();
  }
  std::sort(found.begin(), found.end());
  std::vector<std::shared_ptr<PHAsset>> assets;
  for (auto& identifier : found) assets.push_back(std::make_shared<PHAsset>(std::move(identifier)));
  return assets;
}

void PHAssetChangeRequest::deleteAssets(const std::vector<std::shared_ptr<PHAsset>>& assets) {
  if (!currentDeletions) return;
  for (const auto& asset : assets) {
    if (asset) currentDeletions->push_back(asset->localIdentifier());
  }
}

PHPhotoLibrary& PHPhotoLibrary::sharedPhotoLibrary() {
  static PHPhotoLibrary library;
  return library;
}

bool PHPhotoLibrary::performChangesAndWait(const std::function<void()>& changes, PHError* error) {
  if (currentDeletions) {
    if (error) *error = {kErrorDomain, kErrorNestedChange, "Changes cannot be made inside another change block"};
    return false;
  }
  std::vector<std::string> deletions;
  currentDeletions = &deletions;
  changes();
  currentDeletions = nullptr;

  const fs::path library = libraryHostPath();
  std::optional<PHError> first;
  for (const std::string& identifier : deletions) {
    // Identifiers come from this library's own listing, one album deep.
    if (identifier.find("..") != std::string::npos) continue;
    const fs::path file = library / identifier;
    if (::unlink(file.c_str()) != 0 && errno != ENOENT && !first) {
      first = PHError{kErrorDomain, kErrorAccessDenied,
                      "The asset " + identifier + " could not be deleted: " + std::strerror(errno)};
    }
  }
  if (first) {
    if (error) *error = *first;
    return false;
  }
  return true;
}

std::shared_ptr<PHAsset> PHPhotoLibrary::addAsset(const std::string& hostFile, std::string* error) {
  const auto fail = [&](std::string message) -> std::shared_ptr<PHAsset> {
    if (error) *error = std::move(message);
    return nullptr;
  };
  std::error_code ec;
  if (!fs::is_regular_file(hostFile, ec)) return fail(hostFile + ": not a file");
  std::string extension = fs::path(hostFile).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const fs::path album = fs::path(libraryHostPath()) / "100APPLE";
  fs::create_directories(album, ec);
  if (ec) return fail(album.string() + ": " + ec.message());
  // The camera numbers its pictures whatever their kind: IMG_0001.JPG is
  // followed by IMG_0002.HEIC.
  int last = 0;
  for (fs::directory_iterator file(album, ec), end; !ec && file != end; file.increment(ec)) {
    const std::string stem = file->path().stem().string();
    if (stem.size() == 8 && stem.starts_with("IMG_")) last = std::max(last, std::atoi(stem.c_str() + 4));
  }
  for (int number = last + 1; number <= 9999; ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d", number);
    const fs::path target = album / (name + extension);
    fs::copy_file(hostFile, target, ec);
    if (ec) return fail(target.string() + ": " + ec.message());
    return std::make_shared<PHAsset>("100APPLE/" + target.filename().string());
  }
  return fail("the album 100APPLE is full");
}

}  // namespace znt::photos
