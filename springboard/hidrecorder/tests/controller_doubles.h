// Doubles of the supervisor and of SpringBoard's alert drawing, and a
// fixture that gives each case a controller built on them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "controller.h"
#include "znt/foundation/device_profile.h"
#include "znt/foundation/notifications.h"
#include "znt/testing/run_loop_fixture.h"

namespace znt::hidrecorder::testing {

// What the recorder is sent around alerts: the platform's SIGUSR1 and SIGUSR2.
inline const std::string kPause = "signal " + std::to_string(SIGUSR1);
inline const std::string kResume = "signal " + std::to_string(SIGUSR2);

// Answers with a settable state and remembers every call.
class SupervisorDouble : public MySupervisor {
 public:
  MySupervisorState globalState() override { return state; }
  bool launchScriptWithName(std::string_view name, const Environment& environment, const std::vector<std::string>&,
                            MySupervisorError* error) override {
    calls.push_back("launch " + std::string(name) + describe(environment));
    if (!accept && error) *error = refusal;
    return accept;
  }
  bool launchSelectedScriptWithAdditionalEnvironmentVariables(const Environment& environment,
                                                              const std::vector<std::string>&,
                                                              MySupervisorError* error) override {
    calls.push_back("launchSelected" + describe(environment));
    if (!accept && error) *error = refusal;
    return accept;
  }
  bool beginRecordingAtDefaultPathWithError(MySupervisorError* error) override {
    calls.push_back("beginRecording");
    if (!accept && error) *error = refusal;
    return accept;
  }
  std::optional<std::string> endRecording() override {
    calls.push_back("endRecording");
    return savedPath;
  }
  void endPlaying() override { calls.push_back("endPlaying"); }
  void pausePlaying() override { calls.push_back("pausePlaying"); }
  void continuePlaying() override { calls.push_back("continuePlaying"); }
  void sendSignalToGlobalProcessGroup(int signal) override { calls.push_back("signal " + std::to_string(signal)); }
  std::optional<MySupervisorError> lastError() override { return error; }

  static std::string describe(const Environment& environment) {
    std::string text;
    for (const auto& [name, value] : environment) text += " " + name + "=" + value;
    return text;
  }

  MySupervisorState state = 0;
  bool accept = true;
  MySupervisorError refusal{"FAILED_TO_READ_SCRIPT_FILE", "No script is selected."};
  std::optional<std::string> savedPath;
  std::optional<MySupervisorError> error;
  std::vector<std::string> calls;
};

class AlertHostDouble : public AlertHost {
 public:
  void present(AlertContent alert) override { shown = std::move(alert); }
  void dismissAnimated() override {
    events.push_back("dismissAnimated");
    shown.reset();
  }
  void tearDown() override {
    events.push_back("tearDown");
    shown.reset();
  }
  bool screenIsDim() override { return dim; }
  void openURL(const std::string& url, std::function<void()> completion) override {
    events.push_back("open " + url);
    completion();
  }

  // The button titles of the shown alert.
  [[nodiscard]] std::vector<std::string> buttons() const {
    std::vector<std::string> titles;
    if (shown) {
      for (const auto& button : shown->buttons) titles.push_back(button.title);
    }
    return titles;
  }
  void tap(std::string_view title) {
    ASSERT_TRUE(shown.has_value());
    for (const auto& button : shown->buttons) {
      if (button.title == title) {
        const auto action = button.action;
        action();
        return;
      }
    }
    FAIL() << "no button " << title;
  }

  std::optional<AlertContent> shown;
  std::vector<std::string> events;
  bool dim = false;
};

class ControllerTest : public znt::testing::RunLoopTest {
 protected:
  void SetUp() override {
    RunLoopTest::SetUp();
    store_ = std::make_unique<ProcQueue>();
    controller_ = std::make_unique<Controller>(
        ControllerPlatform{&supervisor_, store_.get(), &host_, &loop(), std::chrono::milliseconds(50)});
    for (const char* name : {kDismissSystemAlertNotification, kDismissSchedulerNotification}) {
      observers_.push_back(znt::NotificationObserver::open(
          loop(), name, [this](const std::string& posted) { notifications_.push_back(posted); }));
    }
  }
  void TearDown() override {
    controller_.reset();
    observers_.clear();
    store_.reset();
    RunLoopTest::TearDown();
  }
  // Lets the work queued so far run (alerts are built on the main queue): a
  // marker queued behind it says when, however loaded the machine is.
  void settle() {
    bool reached = false;
    loop().post([&reached] { reached = true; });
    ASSERT_TRUE(runUntil([&reached] { return reached; }));
  }
  void setLanguages(std::vector<std::string> languages) {
    znt::DeviceProfile profile = znt::DeviceProfile::load();
    profile.preferredLanguages = std::move(languages);
    ASSERT_TRUE(profile.save());
  }

  SupervisorDouble supervisor_;
  AlertHostDouble host_;
  std::unique_ptr<ProcQueue> store_;
  std::unique_ptr<Controller> controller_;
  std::vector<std::unique_ptr<znt::NotificationObserver>> observers_;
  std::vector<std::string> notifications_;
};

}  // namespace znt::hidrecorder::testing
