// The layout of toasts: position texts, sizes and centres.
#include <gtest/gtest.h>

#include "znt/toast/toast.h"

namespace znt::toast {
namespace {

TEST(ToastLayout, PositionTextsCompareWithoutCaseAndAnythingElseIsTheBottom) {
  const struct {
    const char* text;
    Position position;
  } cases[] = {
      {"ZNTEToastPositionTop", Position::Top},
      {"zntetoastpositiontop", Position::Top},
      {"ZNTETOASTPOSITIONCENTER", Position::Center},
      {"ZNTEToastPositionCenter", Position::Center},
      {"ZNTEToastPositionBottom", Position::Bottom},
      {"top", Position::Bottom},
      {"ZNTEToastPositionTopx", Position::Bottom},
      {"", Position::Bottom},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(positionFromText(c.text), c.position);
  }
}

TEST(ToastLayout, CentresFollowTheFormulasOfEachPosition) {
  ToastStyle margin50;
  margin50.verticalMargin = 50;
  const ToastStyle standard;
  const struct {
    const char* name;
    CGSize view;
    double topInset;
    Position position;
    const ToastStyle& style;
    CGPoint center;
  } cases[] = {
      // h/2 + top inset + padding 10 + margin
      {"top, margin 16", {375, 667}, 20, Position::Top, standard, {187.5, 18.5 + 20 + 10 + 16}},
      {"top, margin 50", {390, 844}, 47, Position::Top, margin50, {195, 18.5 + 47 + 10 + 50}},
      {"centre ignores insets and margin", {390, 844}, 47, Position::Center, margin50, {195, 422}},
      // H - h/2 - padding 10 - margin; the bottom inset is the margin's business
      {"bottom, margin 16", {375, 667}, 20, Position::Bottom, standard, {187.5, 667 - 18.5 - 10 - 16}},
      {"bottom, margin 50", {390, 844}, 47, Position::Bottom, margin50, {195, 844 - 18.5 - 10 - 50}},
      {"landscape top", {667, 375}, 0, Position::Top, standard, {333.5, 18.5 + 10 + 16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toastCenter({55, 37}, c.view, c.topInset, c.position, c.style), c.center);
  }
}

TEST(ToastLayout, SizesWrapTheTextWithinEightyPercentOfTheView) {
  const ToastStyle style;  // 14-point text: narrow characters 7 points, wide 14, lines 17
  const struct {
    const char* name;
    std::string text;
    CGSize view;
    CGSize size;
  } cases[] = {
      {"one line", "Hello", {375, 667}, {5 * 7 + 20, 17 + 20}},
      {"wide characters", "脚本已停止", {375, 667}, {5 * 14 + 20, 17 + 20}},
      {"line breaks", "a\nbb", {375, 667}, {2 * 7 + 20, 2 * 17 + 20}},
      {"an empty text is an empty line", "", {375, 667}, {20, 17 + 20}},
      // 0.8 * 375 - 20 = 280 points of text: 40 characters, then a break inside the word
      {"a long word breaks", std::string(50, 'x'), {375, 667}, {280 + 20, 2 * 17 + 20}},
      // 0.8 * 100 - 20 = 60: "aaaa bbbb" is 63 wide, so it breaks at the space
      {"words wrap at spaces", "aaaa bbbb", {100, 667}, {4 * 7 + 20, 2 * 17 + 20}},
      // 0.8 * 100 - 20 = 60 points of height: three lines
      {"lines beyond the height are cut", "a\nb\nc\nd\ne", {375, 100}, {7 + 20, 3 * 17 + 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toastSize(c.text, c.view, style), c.size);
  }
}

}  // namespace
}  // namespace znt::toast
