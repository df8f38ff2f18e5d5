// The event handler, stepped by hand: events in, exact script text and JSON
// records out.

#include "event_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "znt/foundation/json.h"

namespace znt::recorder {
namespace {

using iokit::HIDEvent;

constexpr std::uint64_t kBase = 1'000'000'000;  // ticks of the time origin
constexpr std::uint64_t kTicksPerMs = 24'000;   // the clock counts at 24 MHz
constexpr CGRect kScreen{{0, 0}, {750, 1334}};

struct FingerSpec {
  std::int64_t index;
  bool touch;
  double x = 0.5, y = 0.25;
  double pressure = 300, twist = 90;
  std::int64_t mask = 2;
  bool range = true;
  std::int64_t transducer = kIOHIDDigitizerTransducerTypeFinger;
};

std::uint64_t ticksAt(std::int64_t ms) { return kBase + static_cast<std::uint64_t>(ms) * kTicksPerMs; }

std::shared_ptr<HIDEvent> touchEvent(std::int64_t ms, const std::vector<FingerSpec>& fingers) {
  auto hand = std::make_shared<HIDEvent>(kIOHIDEventTypeDigitizer, ticksAt(ms));
  hand->setInteger(kIOHIDEventFieldIsBuiltIn, 1);
  hand->setInteger(kIOHIDEventFieldDigitizerIsDisplayIntegrated, 1);
  hand->setInteger(kIOHIDEventFieldDigitizerType, kIOHIDDigitizerTransducerTypeHand);
  for (const auto& f : fingers) {
    auto child = std::make_shared<HIDEvent>(kIOHIDEventTypeDigitizer, ticksAt(ms));
    child->setInteger(kIOHIDEventFieldDigitizerType, f.transducer);
    child->setInteger(kIOHIDEventFieldDigitizerIndex, f.index);
    child->setInteger(kIOHIDEventFieldDigitizerTouch, f.touch);
    child->setInteger(kIOHIDEventFieldDigitizerRange, f.range);
    child->setFloat(kIOHIDEventFieldDigitizerX, f.x);
    child->setFloat(kIOHIDEventFieldDigitizerY, f.y);
    child->setFloat(kIOHIDEventFieldDigitizerPressure, f.pressure);
    child->setFloat(kIOHIDEventFieldDigitizerTwist, f.twist);
    child->setInteger(kIOHIDEventFieldDigitizerEventMask, f.mask);
    hand->appendChild(child);
  }
  return hand;
}

std::shared_ptr<HIDEvent> keyEvent(std::int64_t ms, std::int64_t page, std::int64_t usage, bool down) {
  auto key = std::make_shared<HIDEvent>(kIOHIDEventTypeKeyboard, ticksAt(ms));
  key->setInteger(kIOHIDEventFieldKeyboardUsagePage, page);
  key->setInteger(kIOHIDEventFieldKeyboardUsage, usage);
  key->setInteger(kIOHIDEventFieldKeyboardDown, down);
  return key;
}

// A digitizer event that fails one acceptance test.
std::shared_ptr<HIDEvent> touchEventWith(IOHIDEventField field, std::int64_t value) {
  auto event = touchEvent(1, {{1, true}});
  event->setInteger(field, value);
  return event;
}

// An EventScript writing to a temporary file, its records gathered.
class Recording {
 public:
  explicit Recording(ScriptFormat format, CGRect bounds = kScreen, bool push = false)
      : file_(std::tmpfile()),
        output_(std::make_unique<OutputWriter>(file_)),
        script_(format, bounds, *output_,
                push ? EventScript::Push([this](const std::string& json) { records_.push_back(json); })
                     : EventScript::Push()) {
    script_.start(secondsFromTicks(kBase));
  }
  ~Recording() {
    output_.reset();
    std::fclose(file_);
  }

  EventScript& script() { return script_; }
  void send(const std::shared_ptr<HIDEvent>& event) { script_.handleEvent(event.get()); }

  // Everything written so far.
  std::string text() {
    output_->write("", true);
    std::string all;
    std::rewind(file_);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) all.append(buffer, n);
    return all;
  }
  std::vector<Value> records() const {
    std::vector<Value> parsed;
    for (const auto& json : records_) parsed.push_back(valueFromJson(json).value_or(Value()));
    return parsed;
  }
  const std::vector<std::string>& rawRecords() const { return records_; }

 private:
  std::FILE* file_;
  std::unique_ptr<OutputWriter> output_;
  std::vector<std::string> records_;
  EventScript script_;
};

struct Case {
  const char* name;
  ScriptFormat format;
  std::vector<std::shared_ptr<HIDEvent>> events;
  std::string expected;
  unsigned volumeMode = 0;
  CGRect bounds = kScreen;
};

TEST(EventScript, WritesTheLinesOfEachFormat) {
  const auto N = ScriptFormat::Normal;
  const auto L = ScriptFormat::Legacy;
  const Case cases[] = {
      {"one finger down then up", N,
       {touchEvent(10, {{1, true}}), touchEvent(20, {{1, false}})},
       "RA(10,touch.on,1,375,334)\nRA(20,touch.off,1,375,334)\n\n"},
      {"one finger down then up, legacy", L,
       {touchEvent(10, {{1, true}}), touchEvent(20, {{1, false}})},
       "sys.msleep(10)\ntouch.on(1, 375, 334)\ntouch.off(1, 375, 334)\n\n"},
      {"two fingers in one event make a gesture", N,
       {touchEvent(5, {{1, true, 0.1, 0.1}, {2, true, 0.2, 0.2}})},
       "RA(5,touch.hand_begin)\nRA(5,touch.on,1,75,133)\nRA(5,touch.on,2,150,267)\nRA(5,touch.hand_end)\n"},
      {"gesture lines even when no finger produces a line", N,
       {touchEvent(5, {{1, false}, {2, false}}), touchEvent(9, {{1, true}})},
       "RA(5,touch.hand_begin)\nRA(5,touch.hand_end)\nRA(9,touch.on,1,375,334)\n"},
      {"a move carries pressure and twist in script units", N,
       {touchEvent(0, {{3, true}}), touchEvent(8, {{3, true, 0.5, 0.25, 600, 90}})},
       "RA(0,touch.on,3,375,334)\nRA(8,touch.move,3,375,334,10000,50)\n"},
      {"a finger in range but not down produces nothing and keeps the last time", L,
       {touchEvent(10, {{1, false}}), touchEvent(30, {{1, true}})},
       "sys.msleep(30)\ntouch.on(1, 375, 334)\n"},
      {"an event with the last event's timestamp is dropped", N,
       {touchEvent(10, {{1, true}}), touchEvent(10, {{1, false}}), touchEvent(11, {{1, false}})},
       "RA(10,touch.on,1,375,334)\nRA(11,touch.off,1,375,334)\n\n"},
      {"a down mask above bit 15 is written", N,
       {touchEvent(0, {{1, true, 0.5, 0.25, 300, 90, (1 << 24) | 3}})},
       "RA(0,touch.on,1,375,334,0x01000000)\n"},
      {"a down mask above bit 15 is written, legacy", L,
       {touchEvent(0, {{1, true, 0.5, 0.25, 300, 90, (1 << 24) | (1 << 17)}})},
       "touch.on(1, 375, 334, 0x01020000)\n"},
      {"legacy moves 16 ms apart each wait 16 ms", L,
       {touchEvent(100, {{1, true}}), touchEvent(116, {{1, true}}), touchEvent(132, {{1, true}}),
        touchEvent(148, {{1, true}})},
       "sys.msleep(100)\ntouch.on(1, 375, 334)\nsys.msleep(16)\ntouch.move(1, 375, 334, 5000, 50)\n"
       "sys.msleep(16)\ntouch.move(1, 375, 334, 5000, 50)\nsys.msleep(16)\ntouch.move(1, 375, 334, 5000, 50)\n"},
      {"legacy: two fingers moving in one event wait twice", L,
       {touchEvent(0, {{1, true}, {2, true}}), touchEvent(20, {{1, true}, {2, true}})},
       "touch.on(1, 375, 334)\ntouch.on(2, 375, 334)\nsys.msleep(20)\ntouch.move(1, 375, 334, 5000, 50)\n"
       "sys.msleep(20)\ntouch.move(2, 375, 334, 5000, 50)\n"},
      {"a key pressed twice and a key released unpressed are dropped", N,
       {keyEvent(5, 12, 48, true), keyEvent(6, 12, 48, true), keyEvent(7, 7, 4, false), keyEvent(8, 12, 48, false)},
       "RA(5,key.down,12,48)\n  -- LOCK\nRA(8,key.up,12,48)\n  -- LOCK\n\n"},
      {"the power button, legacy, and an unnamed key", L,
       {keyEvent(5, 12, 48, true), keyEvent(6, 12, 48, false), keyEvent(9, 7, 4, true), keyEvent(10, 7, 4, false)},
       "key.down(12,48)\n  -- LOCK\nkey.up(12,48)\n  -- LOCK\n\nkey.down(7,4)\n\nkey.up(7,4)\n\n\n"},
      {"named keys", N,
       {keyEvent(1, 12, 64, true), keyEvent(2, 11, 46, true)},
       "RA(1,key.down,12,64)\n  -- HOMEBUTTON\nRA(2,key.down,11,46)\n  -- MUTE\n"},
      {"no blank line while a key is still down", N,
       {keyEvent(1, 12, 48, true), touchEvent(2, {{1, true}}), touchEvent(3, {{1, false}}),
        keyEvent(4, 12, 48, false)},
       "RA(1,key.down,12,48)\n  -- LOCK\nRA(2,touch.on,1,375,334)\nRA(3,touch.off,1,375,334)\n"
       "RA(4,key.up,12,48)\n  -- LOCK\n\n"},
      {"mode 0 drops both volume buttons", N,
       {keyEvent(1, 12, 233, true), keyEvent(2, 12, 233, false), keyEvent(3, 12, 234, true)},
       ""},
      {"mode 1 records volume up only", N,
       {keyEvent(1, 12, 233, true), keyEvent(2, 12, 234, true)},
       "RA(1,key.down,12,233)\n  -- VOLUMEUP\n", 1},
      {"mode 2 records volume down only", N,
       {keyEvent(1, 12, 233, true), keyEvent(2, 12, 234, true)},
       "RA(2,key.down,12,234)\n  -- VOLUMEDOWN\n", 2},
      {"mode 3 records both", L,
       {keyEvent(1, 12, 233, true), keyEvent(2, 12, 234, true)},
       "key.down(12,233)\n  -- VOLUMEUP\nkey.down(12,234)\n  -- VOLUMEDOWN\n", 3},
      {"digitizer events that are not the screen's hand are ignored", N,
       {touchEventWith(kIOHIDEventFieldIsBuiltIn, 0), touchEventWith(kIOHIDEventFieldDigitizerIsDisplayIntegrated, 0),
        touchEventWith(kIOHIDEventFieldDigitizerType, kIOHIDDigitizerTransducerTypeStylus),
        std::make_shared<HIDEvent>(kIOHIDEventTypeDigitizer, ticksAt(1)),
        std::make_shared<HIDEvent>(7, ticksAt(1))},
       ""},
      {"children that are not fingers are skipped", N,
       {touchEvent(4, {{1, true, 0.5, 0.25, 300, 90, 2, true, kIOHIDDigitizerTransducerTypeStylus}, {2, true}})},
       "RA(4,touch.on,2,375,334)\n"},
      {"null reference bounds keep the digitizer's values", N,
       {touchEvent(0, {{1, true, 2.5, -2.5}})},
       "RA(0,touch.on,1,3,-3)\n", 0, CGRectNull},
      {"zero reference bounds are a rectangle, not the null one", N,
       {touchEvent(0, {{1, true, 2.5, -2.5}})},
       "RA(0,touch.on,1,0,0)\n", 0, CGRect{}},
      {"bounds with an origin", N,
       {touchEvent(0, {{1, true, 0.5, 0.5}})},
       "RA(0,touch.on,1,60,120)\n", 0, CGRect{{10, 20}, {100, 200}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recording recording(c.format, c.bounds);
    recording.script().setVolumeFilterMode(c.volumeMode);
    for (const auto& event : c.events) recording.send(event);
    EXPECT_EQ(recording.text(), c.expected);
  }
}

TEST(EventScript, PauseMovesTheOriginButNotTheLastEventTime) {
  const double origin = secondsFromTicks(kBase);
  for (auto format : {ScriptFormat::Normal, ScriptFormat::Legacy}) {
    Recording recording(format);
    EventScript& script = recording.script();
    EXPECT_FALSE(script.resume(origin + 0.5)) << "resume without a pause";
    EXPECT_TRUE(script.pause(origin + 1));
    EXPECT_FALSE(script.pause(origin + 2)) << "a second pause moves nothing";
    EXPECT_TRUE(script.resume(origin + 6));
    EXPECT_DOUBLE_EQ(script.timeOrigin(), origin + 5);
    recording.send(touchEvent(8000, {{1, true}}));
    EXPECT_EQ(recording.text(), format == ScriptFormat::Normal ? "RA(3000,touch.on,1,375,334)\n"
                                                               : "sys.msleep(8000)\ntouch.on(1, 375, 334)\n");
  }
}

TEST(EventScript, PushesOneRecordPerFingerAndKeyLine) {
  Recording recording(ScriptFormat::Normal, kScreen, true);
  recording.send(touchEvent(1, {{1, true, 0.5, 0.25, 300, 90, (1 << 24) | 2}, {2, false}}));
  recording.send(touchEvent(2, {{1, false, 0.5, 0.25, 0, 0, 0x1}}));
  recording.send(keyEvent(3, 12, 48, true));
  recording.send(keyEvent(4, 7, 4, true));
  const auto records = recording.records();
  ASSERT_EQ(records.size(), 4u);

  const Value touchOn = Dictionary{{"type", "touch"},     {"time", ticksAt(1)},  {"index", 1},
                                   {"touch", true},       {"range", true},       {"x", 375.0},
                                   {"y", 333.5},          {"pressure", 300.0},   {"twist", 90.0},
                                   {"smsk", 0x100},       {"emsk", (1 << 24) | 2}, {"event_type", "touch"},
                                   {"event_name", "touch.on"}};
  EXPECT_EQ(records[0], touchOn);
  EXPECT_EQ(*records[1]["event_name"], Value("touch.off"));
  EXPECT_EQ(*records[1]["touch"], Value(false));
  EXPECT_EQ(*records[1]["emsk"], Value(1));
  const Value lock = Dictionary{{"type", "key"},       {"time", ticksAt(3)},       {"page", 12},
                                {"usage", 48},         {"down", true},             {"event_type", "key"},
                                {"event_name", "key.down"}, {"key_name", "LOCK"}};
  EXPECT_EQ(records[2], lock);
  EXPECT_EQ(*records[3]["key_name"], Value(""));
  for (const auto& json : recording.rawRecords()) {
    EXPECT_EQ(json.find_first_of(" \n"), std::string::npos) << json;
  }
}

TEST(EventScript, ARecordJsonCannotHoldIsNotPushedButItsLineIsWritten) {
  Recording recording(ScriptFormat::Normal, CGRectNull, true);
  recording.send(touchEvent(1, {{1, true, std::numeric_limits<double>::infinity(), 0.25}}));
  EXPECT_TRUE(recording.records().empty());
  EXPECT_NE(recording.text().find("touch.on,1,"), std::string::npos);
}

TEST(EventScript, VolumeModeFollowsTheRecordingDefaults) {
  struct Row {
    const char* name;
    Value defaults;
    int mode;
  };
  const Row rows[] = {
      {"not a dictionary", Value("x"), -1},
      {"no recording domain", Dictionary{{"ch.zenta.defaults.user", Dictionary{}}}, -1},
      {"recording domain of the wrong kind", Dictionary{{"ch.zenta.defaults.recording", 1}}, -1},
      {"empty domain", Dictionary{{"ch.zenta.defaults.recording", Dictionary{}}}, 0},
      {"up", Dictionary{{"ch.zenta.defaults.recording", Dictionary{{"record_volume_up", true}}}}, 1},
      {"down as a number", Dictionary{{"ch.zenta.defaults.recording", Dictionary{{"record_volume_down", 1}}}}, 2},
      {"both, as text", Dictionary{{"ch.zenta.defaults.recording",
                                    Dictionary{{"record_volume_up", "YES"}, {"record_volume_down", "1"}}}},
       3},
      {"false text", Dictionary{{"ch.zenta.defaults.recording",
                                 Dictionary{{"record_volume_up", "NO"}, {"record_volume_down", "0"}}}},
       0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(volumeFilterModeFromDefaults(row.defaults), row.mode);
  }
}

TEST(EventScript, TheHeadAndTailAreTheScriptsFrame) {
  // The pieces the formats share, and what only one of them has.
  for (auto format : {ScriptFormat::Normal, ScriptFormat::Legacy}) {
    const std::string head = scriptHead(format), tail = scriptTail(format);
    EXPECT_TRUE(head.starts_with(";(function(old_init_orien)  -- record begin\n\nlocal play_speed = 1.0  -- Speed\n"
                                 "local play_times = 1    -- Repeat Times\n\n"));
    EXPECT_TRUE(tail.starts_with("\n\n"));
    EXPECT_TRUE(tail.ends_with("for l____________i = 1, play_times do\n" +
                               std::string(format == ScriptFormat::Normal ? "play_recorded_actions(0, actions)\n"
                                                                          : "actions()\n") +
                               "end\n\ntouch.init(old_init_orien)\nend)(touch.init(0));  -- record end\n"));
  }
  EXPECT_TRUE(scriptHead(ScriptFormat::Legacy).ends_with("local mSleep = sys.msleep\nlocal function actions()\n\n\n"));
  EXPECT_TRUE(scriptTail(ScriptFormat::Legacy).starts_with("\n\nend\n\n"));
}

}  // namespace
}  // namespace znt::recorder
