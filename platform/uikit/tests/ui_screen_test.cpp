#include <gtest/gtest.h>

#include <cstdlib>

#include "znt/foundation/device_profile.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/uikit/ui_screen.h"

namespace {

using UIScreenTest = znt::testing::DeviceRootTest;
using znt::CGRect;
using znt::UIScreen;

TEST_F(UIScreenTest, WithoutAProfileTheScreenIs750By1334Pixels) {
  EXPECT_EQ(UIScreen::mainScreen()._unjailedReferenceBoundsInPixels(), (CGRect{{0, 0}, {750, 1334}}));
}

TEST_F(UIScreenTest, TheProfileOfTheDeviceRootGivesTheSize) {
  znt::DeviceProfile profile;
  profile.screenWidthPixels = 600;
  profile.screenHeightPixels = 900;
  profile.screenScale = 3;
  ASSERT_TRUE(profile.save());
  const UIScreen& screen = UIScreen::mainScreen();
  EXPECT_EQ(screen._unjailedReferenceBoundsInPixels(), (CGRect{{0, 0}, {600, 900}}));
  EXPECT_EQ(screen.scale(), 3);

  // The size is fixed for the device's life, until the test asks otherwise.
  profile.screenWidthPixels = 1000;
  ASSERT_TRUE(profile.save());
  EXPECT_EQ(UIScreen::mainScreen()._unjailedReferenceBoundsInPixels().size.width, 600);
  UIScreen::forgetScreens();
  EXPECT_EQ(UIScreen::mainScreen()._unjailedReferenceBoundsInPixels().size.width, 1000);
  EXPECT_EQ(screen.scale(), 3);  // references handed out earlier stay valid
}

TEST_F(UIScreenTest, EachDeviceRootHasItsOwnScreen) {
  znt::DeviceProfile profile;
  profile.screenWidthPixels = 320;
  profile.screenHeightPixels = 480;
  ASSERT_TRUE(profile.save());
  EXPECT_EQ(UIScreen::mainScreen()._unjailedReferenceBoundsInPixels().size.width, 320);
  const std::string other = root_ + "/other";
  ::setenv("ZNT_DEVICE_ROOT", other.c_str(), 1);
  EXPECT_EQ(UIScreen::mainScreen()._unjailedReferenceBoundsInPixels().size.width, 750);
  ::setenv("ZNT_DEVICE_ROOT", root_.c_str(), 1);
  EXPECT_EQ(UIScreen::mainScreen()._unjailedReferenceBoundsInPixels().size.width, 320);
}

}  // namespace
