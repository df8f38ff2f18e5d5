// Toasts in real processes: SpringBoard with the overlay library, toasts
// asked for by zntsim and the product's lua as product clients, and by the
// product's notifications, seen on the screen snapshot.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "springboard_fixture.h"
#include "znt/foundation/device_profile.h"
#include "znt/testing/value_trees.h"

namespace znt::testing {
namespace {

using namespace std::chrono_literals;

class ToastE2ETest : public SpringBoardTest {
 protected:
  // Starts SpringBoard on a device changed by change.
  void startWith(const std::function<void(DeviceProfile&)>& change = [](DeviceProfile&) {}) {
    DeviceProfile profile = DeviceProfile::load();
    change(profile);
    ASSERT_TRUE(profile.save());
    const auto started = start();
    ASSERT_EQ(started.status, 0) << started.output;
  }
  void stop() {
    ASSERT_EQ(runZntsim("springboard stop").status, 0);
    started_ = false;
  }

  static void toast(const std::string& arguments) {
    const auto result = runZntsim("overlay toast " + arguments + " 2>&1");
    ASSERT_EQ(result.status, 0) << result.output;
  }

  // A key of a toast, absent when the toast or the key is.
  static Value field(const Value& toast, const char* key) {
    const Value* value = toast.isAbsent() ? nullptr : toast[key];
    return value ? *value : Value();
  }
  static std::vector<std::string> texts(const Value& snapshot) {
    std::vector<std::string> out;
    for (const Value& toast : *snapshot["toasts"]->asArray()) out.push_back(*toast["text"]->asString());
    return out;
  }
  // The snapshot's toast of this text (absent when there is none).
  static Value toastNamed(const Value& snapshot, const std::string& text) {
    for (const Value& toast : *snapshot["toasts"]->asArray()) {
      if (*toast["text"] == Value(text)) return toast;
    }
    return Value();
  }
  Value screenWithToast(const std::string& text) {
    return toastNamed(screenUntil([&](const Value& s) { return !toastNamed(s, text).isAbsent(); }), text);
  }
  // The toast of this text that a notification shows. An event toast stays
  // only its 2.4 s, and a loaded machine may take longer than that to look:
  // post again whenever a look finds none.
  Value screenWithEventToast(const std::string& notification, const std::string& text) {
    const auto post = [&] { EXPECT_EQ(runZntsim("notify post " + notification).status, 0); };
    post();
    return toastNamed(screenUntil([&](const Value& s) {
                        if (!toastNamed(s, text).isAbsent()) return true;
                        post();
                        return false;
                      }),
                      text);
  }
  Value screenWithTexts(const std::vector<std::string>& expected) {
    return screenUntil([&](const Value& s) { return texts(s) == expected; });
  }

};

// A device with a sensor housing: 390 x 844 points, portrait insets 47 at
// the top and 34 at the bottom.
void tallDevice(DeviceProfile& profile) {
  profile.screenWidthPixels = 1170;
  profile.screenHeightPixels = 2532;
  profile.screenScale = 3;
}

TEST_F(ToastE2ETest, FromSixteenOnABottomToastClearsTheHomeIndicatorAndATopToastKeepsItsMargin) {
  const struct {
    const char* version;
    double margin;
  } cases[] = {
      {"16.0", 34 + 16},  // the scene's bottom inset plus 16
      {"15.7", 16},       // earlier systems keep the margin
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    startWith([&](DeviceProfile& profile) {
      tallDevice(profile);
      profile.systemVersion = c.version;
    });
    // "Hello": 5 characters of 7 points and one 17-point line, 10 points of padding around.
    toast("Hello --duration 60 --position bottom");
    Value hello = screenWithToast("Hello");
    ASSERT_FALSE(hello.isAbsent());
    EXPECT_TRUE(field(hello, "phase") == Value("in") || field(hello, "phase") == Value("shown")) << hello.description();
    hello.asDictionary()->set("phase", "in or shown");
    EXPECT_EQ(hello, json((R"({"orientation": 1, "text": "Hello", "position": "bottom", "size": [55, 37],
                              "duration": 60, "phase": "in or shown", "center": [195, )" +
                           std::to_string(844 - 18.5 - 10 - c.margin) + "]}")
                              .c_str()));
    toast("World --duration 60 --position top");
    EXPECT_EQ(field(screenWithToast("World"), "center"),
              Value(Array{195.0, 18.5 + 47 + 10 + c.margin}))
        << "the top inset, the padding and the margin the bottom toast left";
    stop();
  }
}

TEST_F(ToastE2ETest, PositionTextsIgnoreCaseButOnlyTheExactOnesAdjustTheMargin) {
  startWith(tallDevice);
  toast("low --duration 60 --position zntetoastpositionbottom");
  EXPECT_EQ(field(screenWithToast("low"), "center"), Value(Array{195.0, 844 - 18.5 - 10 - 16}))
      << "at the bottom, with the margin of 16 it had";
  toast("anywhere --duration 60 --position left");
  EXPECT_EQ(field(screenWithToast("anywhere"), "position"), Value("bottom")) << "an unknown text is the bottom";
  toast("middle --duration 60 --position ZNTETOASTPOSITIONCENTER");
  EXPECT_EQ(field(screenWithToast("middle"), "center"), Value(Array{195.0, 422.0}));
}

TEST_F(ToastE2ETest, AToastLeavesTheScreenAfterItsFadeInDurationAndFadeOut) {
  startWith();
  // Long enough for a loaded machine to look at the screen while it is there.
  const auto sent = std::chrono::steady_clock::now();
  toast("brief --duration 4");
  ASSERT_FALSE(screenWithToast("brief").isAbsent());
  const Value gone = screenUntil([](const Value& s) { return toastNamed(s, "brief").isAbsent(); });
  EXPECT_TRUE(toastNamed(gone, "brief").isAbsent());
  // Timers never fire early: 0.2 s in, 4 s shown, 0.2 s out.
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 4400ms);
}

TEST_F(ToastE2ETest, HideToastsHidesTheOldestToastOfEachWindowOnly) {
  startWith();
  // Each seen before the next is sent: separate clients are not ordered among themselves.
  toast("older --duration 60");
  ASSERT_FALSE(screenWithToast("older").isAbsent());
  toast("newer --duration 60");
  ASSERT_FALSE(screenWithToast("newer").isAbsent());
  toast("sideways --duration 60 --position top --orientation 3");
  const Value sideways = screenWithToast("sideways");
  // Landscape right: the view's top is the portrait screen's right edge.
  EXPECT_EQ(field(sideways, "orientation"), Value(3));
  EXPECT_EQ(field(sideways, "center"), Value(Array{375 - (18.5 + 0 + 10 + 16), 333.5}));
  ASSERT_EQ(texts(screenWithTexts({"older", "newer", "sideways"})),
            (std::vector<std::string>{"older", "newer", "sideways"}));

  ASSERT_EQ(runZntsim("overlay hide-toasts").status, 0);
  EXPECT_EQ(texts(screenWithTexts({"newer"})), std::vector<std::string>{"newer"});

  // Four toast windows, one per orientation, made once.
  std::vector<Value> orientations;
  const Value snapshot = screen();
  for (const Value& window : *snapshot["windows"]->asArray()) {
    if (*window["identifier"] != Value("ZNTToastWindow")) continue;
    orientations.push_back(*window["orientation"]);
    EXPECT_EQ(*window["class"], Value("PassWindow"));
    EXPECT_EQ(*window["rootViewController"], Value("UIApplicationRotationFollowingControllerNoTouches"));
    EXPECT_EQ(*window["level"], Value(1001));
    EXPECT_EQ(*window["userInteractionEnabled"], Value(false));
    EXPECT_EQ(*window["scene"], Value("SBWindowScene"));
  }
  EXPECT_EQ(orientations, (std::vector<Value>{Value(1), Value(4), Value(3), Value(2)}));
}

TEST_F(ToastE2ETest, TheActivityIndicatorStaysUntilTheOperationOrTheNotificationHidesIt) {
  startWith();
  const auto activity = [&](bool expected) {
    return *screenUntil([&](const Value& s) { return *s["activity"] == Value(expected); })["activity"];
  };
  ASSERT_EQ(runZntsim("overlay activity on").status, 0);
  ASSERT_EQ(runZntsim("overlay activity on").status, 0);
  EXPECT_EQ(activity(true), Value(true));
  ASSERT_EQ(runZntsim("overlay activity off").status, 0);
  EXPECT_EQ(activity(false), Value(false)) << "shown twice, hidden once: gone";

  ASSERT_EQ(runZntsim("overlay activity on").status, 0);
  EXPECT_EQ(activity(true), Value(true));
  ASSERT_EQ(runZntsim("notify post ch.zenta.notification.dismissal.sys.toast").status, 0);
  EXPECT_EQ(activity(false), Value(false));
}

TEST_F(ToastE2ETest, EventToastsSpeakTheDevicesLanguage) {
  startWith([](DeviceProfile& profile) { profile.preferredLanguages = {"zh-Hans-CN", "en"}; });
  const Value hint = screenWithEventToast("ch.zenta.notification.task.end.hint", "脚本已停止");
  ASSERT_FALSE(hint.isAbsent());
  EXPECT_EQ(field(hint, "position"), Value("bottom"));
  EXPECT_EQ(field(hint, "orientation"), Value(1));
  EXPECT_EQ(field(hint, "duration"), Value(2.0));
  EXPECT_FALSE(screenWithEventToast("ch.zenta.notification.record.begin", "即将开始录制").isAbsent());
  EXPECT_FALSE(screenWithEventToast("ch.zenta.notification.record.end", "即将结束录制").isAbsent());
}

TEST_F(ToastE2ETest, AScriptsToastAndBadOrientationsOnTheSameServer) {
  startWith();
  toast("nowhere --orientation 0");
  toast("nowhere --orientation 5");
  writeFile(root_ + "/toast.lua", "sys.toast('from lua', 60, 'center', 2)");
  const auto result = runZntsim("lua " + shellQuoted(root_ + "/toast.lua") + " 2>&1");
  ASSERT_EQ(result.status, 0) << result.output;
  // Upside down: the view's centre is the screen's.
  const Value fromLua = screenWithToast("from lua");
  EXPECT_EQ(field(fromLua, "orientation"), Value(2));
  EXPECT_EQ(field(fromLua, "center"), json("[187.5, 333.5]"));
  EXPECT_EQ(texts(screen()), std::vector<std::string>{"from lua"}) << "orientations 0 and 5 showed nothing";
}

}  // namespace
}  // namespace znt::testing
