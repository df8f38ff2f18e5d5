// The shared photo library over the device's DCIM folder.

#include <gtest/gtest.h>

#include <filesystem>

#include "znt/photos/photos.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace znt::photos {
namespace {

class PhotoLibrary : public znt::testing::DeviceRootTest {
 protected:
  std::vector<std::string> identifiers() {
    std::vector<std::string> names;
    for (const auto& asset : PHAsset::fetchAssetsWithOptions(nullptr)) names.push_back(asset->localIdentifier());
    return names;
  }
  std::string picture(const std::string& name) {
    const std::string path = root_ + "/" + name;
    znt::testing::writeFile(path, "\xff\xd8\xff" + name);
    return path;
  }
};

TEST_F(PhotoLibrary, AddFetchAndDeleteEverything) {
  EXPECT_TRUE(identifiers().empty()) << "no DCIM folder is an empty library";
  auto& library = PHPhotoLibrary::sharedPhotoLibrary();
  std::string error;
  ASSERT_TRUE(library.addAsset(picture("a.jpg"), &error)) << error;
  ASSERT_TRUE(library.addAsset(picture("b.heic"), &error)) << error;
  writeDeviceFile("/var/mobile/Media/DCIM/101APPLE/IMG_0100.PNG", "png");
  writeDeviceFile("/var/mobile/Media/DCIM/101APPLE/.hidden", "not an asset");
  EXPECT_EQ(identifiers(), (std::vector<std::string>{"100APPLE/IMG_0001.JPG", "100APPLE/IMG_0002.HEIC",
                                                     "101APPLE/IMG_0100.PNG"}));
  EXPECT_EQ(znt::testing::readFile(hostPath("/var/mobile/Media/DCIM/100APPLE/IMG_0002.HEIC")), "\xff\xd8\xff" "b.heic");

  const auto assets = PHAsset::fetchAssetsWithOptions(nullptr);
  PHAssetChangeRequest::deleteAssets(assets);  // outside a change block: nothing
  EXPECT_EQ(identifiers().size(), 3u);
  PHError failure;
  EXPECT_TRUE(library.performChangesAndWait([&] { PHAssetChangeRequest::deleteAssets(assets); }, &failure));
  EXPECT_TRUE(identifiers().empty());
  EXPECT_TRUE(std::filesystem::exists(hostPath("/var/mobile/Media/DCIM/101APPLE/.hidden")));
}

TEST_F(PhotoLibrary, FailuresComeBackAsTheChangesError) {
  auto& library = PHPhotoLibrary::sharedPhotoLibrary();
  std::string error;
  ASSERT_TRUE(library.addAsset(picture("a.jpg"), &error)) << error;
  std::filesystem::create_directories(hostPath("/var/mobile/Media/DCIM/100APPLE/IMG_0009.JPG"));
  const std::vector<std::shared_ptr<PHAsset>> assets = {std::make_shared<PHAsset>("100APPLE/IMG_0009.JPG"),
                                                        std::make_shared<PHAsset>("100APPLE/IMG_0001.JPG")};
  PHError failure;
  EXPECT_FALSE(library.performChangesAndWait([&] { PHAssetChangeRequest::deleteAssets(assets); }, &failure));
  EXPECT_EQ(failure.domain, "PHPhotosErrorDomain");
  EXPECT_EQ(failure.localizedDescription,
            "The asset 100APPLE/IMG_0009.JPG could not be deleted: Is a directory");
  EXPECT_TRUE(identifiers().empty()) << "the asset that could be deleted is gone";

  bool innerResult = true;
  EXPECT_TRUE(library.performChangesAndWait(
      [&] { innerResult = library.performChangesAndWait([] {}, &failure); }, nullptr));
  EXPECT_FALSE(innerResult);

  EXPECT_FALSE(library.addAsset(root_ + "/missing.jpg", &error));
  EXPECT_EQ(error, root_ + "/missing.jpg: not a file");
}

}  // namespace
}  // namespace znt::photos
