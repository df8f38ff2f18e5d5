// A case with a device of its own on which it starts the simulated
// SpringBoard with zntsim, looks at its screen, and stops it again.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "test_tweak.h"
#include "znt/foundation/json.h"
#include "znt/testing/commands.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace znt::testing {

class SpringBoardTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(runZntsim("device init " + shellQuoted(root_)).status, 0);
  }
  void TearDown() override {
    // Only a SpringBoard of this case's device: the job table is the device's.
    if (started_) runZntsim("springboard stop 2>/dev/null");
    DeviceRootTest::TearDown();
  }

  // Installs the test tweak with a filter of one key and one value.
  void installTestTweak(const char* filterKey, const char* filterValue) {
    std::filesystem::copy_file(ZNT_TEST_TWEAK, hostPath(std::string(kTweakFolder) + "/TestTweak.dylib"),
                               std::filesystem::copy_options::overwrite_existing);
    writeDeviceFile(std::string(kTweakFolder) + "/TestTweak.plist", filterList(filterKey, filterValue));
  }

  CommandResult start() {
    auto result = runZntsim("springboard start 2>&1");
    started_ = started_ || result.status == 0;
    return result;
  }

  Value screen() {
    const auto result = runZntsim("screen");
    EXPECT_EQ(result.status, 0);
    auto value = valueFromJson(result.output);
    EXPECT_TRUE(value) << result.output;
    return value ? *value : Value();
  }

  // Looks at the screen until done holds for the snapshot (delivery across
  // processes is asynchronous; a loaded machine gets 20 s), and returns the
  // last snapshot seen.
  template <typename Predicate>
  Value screenUntil(Predicate done) {
    Value snapshot;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      snapshot = screen();
      if (done(snapshot)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return snapshot;
  }

  // The window with this identifier in the snapshot's window tree.
  static const Value* windowNamed(const Value& snapshot, std::string_view identifier) {
    const Value* windows = snapshot["windows"];
    if (!windows || !windows->asArray()) return nullptr;
    for (const Value& window : *windows->asArray()) {
      if (*window["identifier"] == Value(identifier)) return &window;
    }
    return nullptr;
  }

  static std::string firstLabelText(const Value& window) {
    const Value* subviews = window["subviews"];
    if (!subviews || !subviews->asArray() || subviews->asArray()->empty()) return {};
    const Value* text = subviews->asArray()->front()["text"];
    return text && text->asString() ? *text->asString() : std::string();
  }

  bool started_ = false;
};

}  // namespace znt::testing
