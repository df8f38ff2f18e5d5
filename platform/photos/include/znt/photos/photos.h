// Photos stand-in: the device's shared photo library.
//
// The library is the device's "/var/mobile/Media/DCIM": every regular file in
// its album folders ("100APPLE", "101APPLE"...) whose name does not begin with
// a dot is one asset, identified by its path inside DCIM. Fetching lists them
// in path order; a change block run with performChangesAndWait removes the
// assets it asked to delete, all of them or, when one cannot be removed, as
// many as could be (the error names the first that could not).
//
//   auto assets = PHAsset::fetchAssetsWithOptions(nullptr);
//   PHError error;
//   bool ok = PHPhotoLibrary::sharedPhotoLibrary().performChangesAndWait(
//       [&] { PHAssetChangeRequest::deleteAssets(assets); }, &error);
//
// PHPhotoLibrary::addAsset puts a file into the library as the camera would
// (zntsim photos add).

#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace znt::photos {

inline constexpr char kPhotoLibraryPath[] = "/var/mobile/Media/DCIM";

struct PHError {
  std::string domain;  // "PHPhotosErrorDomain"
  int code = 0;
  std::string localizedDescription;
};

class PHAsset {
 public:
  explicit PHAsset(std::string localIdentifier) : localIdentifier_(std::move(localIdentifier)) {}
  // The asset's path inside the library, e.g. "100APPLE/IMG_0001.JPG".
  [[nodiscard]] const std::string& localIdentifier() const { return localIdentifier_; }

  // Every asset of the library; options are not used (nullptr: the defaults).
  [[nodiscard]] static std::vector<std::shared_ptr<PHAsset>> fetchAssetsWithOptions(const void* options);

 private:
  std::string localIdentifier_;
};

class PHAssetChangeRequest {
 public:
  // Asks, inside a change block, for the assets to be deleted when the block
  // has run. Outside a change block it does nothing.
  static void deleteAssets(const std::vector<std::shared_ptr<PHAsset>>& assets);
};

class PHPhotoLibrary {
 public:
  static PHPhotoLibrary& sharedPhotoLibrary();

  // Runs changes, then applies what it asked for before returning. False and
  // the error when an asset could not be deleted, or when called from inside
  // another change block.
  bool performChangesAndWait(const std::function<void()>& changes, PHError* error);

  // Copies a host file into the library as the next camera asset
  // ("100APPLE/IMG_0001.JPG", then IMG_0002...), keeping its extension in
  // upper case. Returns the asset, or nullptr and why.
  std::shared_ptr<PHAsset> addAsset(const std::string& hostFile, std::string* error);

 private:
  PHPhotoLibrary() = default;
};

}  // namespace znt::photos
