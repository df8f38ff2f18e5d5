#include "preferences.h"

#include "znt/foundation/files.h"
#include "znt/shared/root_prefix.h"

namespace znt::debugwindow {

namespace {

constexpr char kLoggingBar[] = "loggingBarEnabled";
constexpr char kVisualLabeling[] = "visualLabelingEnabled";
constexpr char kTouchIndicator[] = "touchIndicatorEnabled";
constexpr char kRunningIndicator[] = "runningIndicatorEnabled";
constexpr char kRecordingIndicator[] = "recordingIndicatorEnabled";
constexpr char kBackgroundColor[] = "backgroundColor";

bool isNumber(const Value* value) { return value && (value->asNumber() || value->asBoolean()); }

Value valueOf(const Dictionary& dictionary, const char* key) {
  const Value* value = dictionary.find(Value(key));
  return value ? *value : Value();
}

// The platform's string truth test.
bool truthOfText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  if (i == text.size()) return false;
  const char c = text[i];
  if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
  if (c == '+' || c == '-') ++i;
  while (i < text.size() && text[i] == '0') ++i;
  return i < text.size() && text[i] >= '1' && text[i] <= '9';
}

}  // namespace

bool truthOf(const Value& value) {
  if (const bool* b = value.asBoolean()) return *b;
  if (const Number* n = value.asNumber()) return n->isFloatingPoint() ? n->toDouble() != 0 : n->toInt64() != 0 || n->toUInt64() != 0;
  if (const std::string* s = value.asString()) return truthOfText(*s);
  return false;
}

OverlayPreferences resolvePreferences(const Dictionary& domain, const std::optional<Dictionary>& file) {
  Value loggingBar = valueOf(domain, kLoggingBar);
  Value visualLabeling = valueOf(domain, kVisualLabeling);
  Value touch = valueOf(domain, kTouchIndicator);
  Value running = valueOf(domain, kRunningIndicator);
  Value recording = valueOf(domain, kRecordingIndicator);
  Value color = valueOf(domain, kBackgroundColor);

  if (loggingBar.isAbsent()) {
    const Dictionary none;
    const Dictionary& fallback = file ? *file : none;
    auto numberOr = [&](const char* key, Value& value) {
      const Value* fromFile = fallback.find(Value(key));
      if (isNumber(fromFile)) value = *fromFile;
    };
    const Value* fileLoggingBar = fallback.find(Value(kLoggingBar));
    loggingBar = isNumber(fileLoggingBar) ? *fileLoggingBar : Value();
    numberOr(kVisualLabeling, visualLabeling);
    numberOr(kTouchIndicator, touch);
    numberOr(kRunningIndicator, running);
    numberOr(kRecordingIndicator, recording);
    if (const Value* fileColor = fallback.find(Value(kBackgroundColor)); fileColor && fileColor->asString()) {
      color = *fileColor;
    }
  }

  OverlayPreferences resolved;
  resolved.loggingBarEnabled = truthOf(loggingBar);
  resolved.visualLabelingEnabled = truthOf(visualLabeling);
  resolved.touchIndicatorEnabled = truthOf(touch);
  resolved.runningIndicatorEnabled = truthOf(running);
  resolved.recordingIndicatorEnabled = truthOf(recording);
  if (const std::string* text = color.asString()) resolved.backgroundColor = *text;
  return resolved;
}

OverlayPreferences loadPreferences(const NSUserDefaults& defaults) {
  const Dictionary domain = defaults.persistentDomainForName(kPreferencesDomain);
  std::optional<Dictionary> file;
  if (!domain.contains(Value(kLoggingBar))) {
    char buffer[kTFPathBufferSize];
    if (auto plist = readDevicePropertyList(TFJailbreakRootPath(kPreferencesFile, buffer)); plist && plist->asDictionary()) {
      file = std::move(*plist->asDictionary());
    }
  }
  return resolvePreferences(domain, file);
}

}  // namespace znt::debugwindow
