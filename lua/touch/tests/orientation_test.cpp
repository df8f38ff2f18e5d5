// The module table, orientation and the coordinate space.

#include <gtest/gtest.h>

#include <string>

#include "touch_fixture.h"

namespace znt::touch::testing {
namespace {

using Orientation = TouchTest;

const std::string kInvalidOrientation =
    " available values are:\n"
    "  * Home on bottom = 0\n"
    "  * Home on right = 1\n"
    "  * Home on left = 2\n"
    "  * Home on top = 3";

TEST_F(Orientation, TheModuleTableHasItsVersionConstantsAndAliases) {
  EXPECT_EQ(eval("return touch._VERSION"), "5.2.2");
  EXPECT_EQ(eval("return touch.ORIENTATION_HOME_ON_BOTTOM, touch.ORIENTATION_HOME_ON_RIGHT, "
                 "touch.ORIENTATION_HOME_ON_LEFT, touch.ORIENTATION_HOME_ON_TOP"),
            "0,1,2,3");
  EXPECT_EQ(eval("return touch.down == touch.on, touch.up == touch.off, type(touch.hand_begin)"), "true,true,function");
  EXPECT_EQ(eval("return package.loaded.touch == touch"), "true");
}

TEST_F(Orientation, InitReturnsThePreviousOrientationAndRejectsOthersUnchanged) {
  EXPECT_EQ(eval("return touch.init(2)"), "0");
  EXPECT_EQ(eval("return touch.orientation()"), "2");
  EXPECT_EQ(run("touch.init(4)"), "Invalid orientation 4," + kInvalidOrientation);
  EXPECT_EQ(run("touch.init(-1)"), "Invalid orientation -1," + kInvalidOrientation);
  EXPECT_EQ(eval("return touch.orientation()"), "2");
  EXPECT_EQ(run("touch.init('x')"), "bad argument #1 to 'init' (number expected, got string)");
  EXPECT_EQ(run("touch.init(1.5)"), "bad argument #1 to 'init' (number has no integer representation)");
  // A script saves the orientation and restores it at its end.
  EXPECT_EQ(eval("local saved = touch.init(0); touch.init(3); touch.init(saved); return touch.orientation()"), "2");
}

TEST_F(Orientation, TheFixedInitsStoreTheirOrientationAndReturnThePrevious) {
  EXPECT_EQ(eval("return touch.init_home_on_right(), touch.orientation()"), "0,1");
  EXPECT_EQ(eval("return touch.init_home_on_left(), touch.orientation()"), "1,2");
  EXPECT_EQ(eval("return touch.init_home_on_top(), touch.orientation()"), "2,3");
  EXPECT_EQ(eval("return touch.init_home_on_bottom(), touch.orientation()"), "3,0");
}

TEST_F(Orientation, SizeIsTheNativeSizeInEveryOrientation) {
  for (int o = 0; o < 4; ++o) {
    SCOPED_TRACE(o);
    EXPECT_EQ(eval("touch.init(" + std::to_string(o) + ") return touch.size()"), "600,900");
  }
}

TEST_F(Orientation, RotationCoversAll16OrientationPairs) {
  // W x H = 600 x 900; the point (100, 200) is inside every oriented space.
  const double W = 600, H = 900, x = 100, y = 200;
  struct Row {
    int from, to;
    double rx, ry;
  };
  const Row rows[] = {
      {0, 0, x, y},         {0, 1, y, W - x},     {0, 2, H - y, x},     {0, 3, W - x, H - y},
      {1, 0, W - y, x},     {1, 1, x, y},         {1, 2, H - x, W - y}, {1, 3, y, H - x},
      {2, 0, y, H - x},     {2, 1, H - x, W - y}, {2, 2, x, y},         {2, 3, W - y, x},
      {3, 0, W - x, H - y}, {3, 1, H - y, x},     {3, 2, y, W - x},     {3, 3, x, y},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.from) + " -> " + std::to_string(row.to));
    EXPECT_EQ(eval("touch.init(" + std::to_string(row.from) + ") return touch.rotate_xy(100.7, 200.2, " +
                   std::to_string(row.to) + ")"),
              std::to_string(static_cast<int>(row.rx)) + "," + std::to_string(static_cast<int>(row.ry)));
  }
  // Rotating there and back is the identity.
  for (int from = 0; from < 4; ++from) {
    for (int to = 0; to < 4; ++to) {
      SCOPED_TRACE(std::to_string(from) + " <-> " + std::to_string(to));
      EXPECT_EQ(eval("touch.init(" + std::to_string(from) + ") local x, y = touch.rotate_xy(123, 45, " +
                     std::to_string(to) + ") touch.init(" + std::to_string(to) + ") return touch.rotate_xy(x, y, " +
                     std::to_string(from) + ")"),
                "123,45");
    }
  }
}

TEST_F(Orientation, RotationExamples) {
  EXPECT_EQ(eval("touch.init(1) return touch.rotate_xy(100, 200, 0)"), "400,100");
  EXPECT_EQ(eval("touch.init(0) return touch.rotate_xy(100, 200, 1)"), "200,500");
  EXPECT_EQ(eval("touch.init(1) return touch.rotate_xy(100, 200, 2)"), "800,400");
}

TEST_F(Orientation, TheCoordinateSpaceHasA20PixelMarginHalfOpen) {
  struct Row {
    int orientation;
    const char* x;
    const char* y;
    const char* error;  // "" when accepted
  };
  const Row rows[] = {
      {0, "-20", "-20", ""},
      {0, "619", "919", ""},
      {0, "620", "0", "Coordinate (620, 0) exceeds coordinate space (600, 900)"},
      {0, "0", "920", "Coordinate (0, 920) exceeds coordinate space (600, 900)"},
      {0, "-20.9", "0", ""},
      {0, "-21", "0", "Coordinate (-21, 0) exceeds coordinate space (600, 900)"},
      {0, "619.99", "0", ""},
      {1, "919", "619", ""},
      {1, "920", "0", "Coordinate (920, 0) exceeds coordinate space (900, 600)"},
      {1, "0", "620", "Coordinate (0, 620) exceeds coordinate space (900, 600)"},
      {2, "-20", "619", ""},
      {3, "619", "919", ""},
      {3, "1e300", "5", "Coordinate (9223372036854775807, 5) exceeds coordinate space (600, 900)"},
      {0, "0/0", "5", "Coordinate (0, 5) exceeds coordinate space (600, 900)"},
  };
  for (const Row& row : rows) {
    const std::string point = std::string(row.x) + ", " + row.y;
    SCOPED_TRACE(std::to_string(row.orientation) + ": " + point);
    EXPECT_EQ(run("touch.init(" + std::to_string(row.orientation) + ") touch.rotate_xy(" + point + ", 0)"), row.error);
  }
}

TEST_F(Orientation, RotateXYChecksThePointBeforeItsOrientationArgument) {
  EXPECT_EQ(run("touch.rotate_xy(-500, 0)"), "Coordinate (-500, 0) exceeds coordinate space (600, 900)");
  EXPECT_EQ(run("touch.rotate_xy(0, 0)"), "bad argument #3 to 'rotate_xy' (number expected, got no value)");
  EXPECT_EQ(run("touch.rotate_xy(0, 0, 7)"), "Invalid orientation 7," + kInvalidOrientation);
  EXPECT_EQ(run("touch.rotate_xy('a', 0, 0)"), "bad argument #1 to 'rotate_xy' (number expected, got string)");
  EXPECT_EQ(eval("touch.init(1) touch.rotate_xy(0, 0, 0) return touch.orientation()"), "1");
}

TEST_F(Orientation, IsTellsStreamsFromEverythingElseWithoutRaising) {
  EXPECT_EQ(eval("return touch.is(nil), touch.is({}), touch.is(io.stdout), touch.is(), touch.is(1)"),
            "false,false,false,false,false");
  EXPECT_EQ(eval("return touch.is(touch.on(10, 10))"), "true");
}

}  // namespace
}  // namespace znt::touch::testing
