#include "remote_operations.h"

namespace znt::debugwindow {

namespace {

using P = Parameter;

constexpr Parameter kToast[] = {P::Text, P::Number, P::Text, P::Number};
constexpr Parameter kText[] = {P::Text};
constexpr Parameter kTouch[] = {P::Number, P::Point, P::Flag};
constexpr Parameter kDictionary[] = {P::Dictionary};
constexpr Parameter kHide[] = {P::Number, P::Flag};
constexpr Parameter kEval[] = {P::Text, P::Number};
constexpr Parameter kIdentifier[] = {P::Number};

constexpr RemoteOperation kTable[] = {
    {"_makeToast:duration:position:orientation:", false, Send::Lenient, kToast},
    {"hideToasts", false, Send::Lenient, {}},
    {"showToastActivity", false, Send::Lenient, {}},
    {"hideToastActivity", false, Send::Lenient, {}},
    {"setLogBarColorInHexString:", false, Send::Lenient, kText},
    {"_updateDebugIndicatorForTouch:withPointInWindowCoordinates:isTouching:", false, Send::Strict, kTouch},
    {"showWebViewWithAttributes:", false, Send::Strict, kDictionary},
    {"_hideWebViewWithIdentifier:destroy:", false, Send::Strict, kHide},
    {"destroyAllWebViews", false, Send::Strict, {}},
    {"_evalJavaScript:inWebViewWithIdentifier:", true, Send::Strict, kEval},
    {"_frameInfoOfWebViewWithIdentifier:", true, Send::Strict, kIdentifier},
};

bool fits(Parameter parameter, const Value& value) {
  if (value.isNull()) return true;
  switch (parameter) {
    case P::Text: return value.asString() != nullptr;
    case P::Number: return value.asNumber() != nullptr;
    case P::Flag: return value.asBoolean() != nullptr || value.asNumber() != nullptr;
    case P::Dictionary: return value.asDictionary() != nullptr;
    case P::Point: {
      const Array* point = value.asArray();
      return point && point->size() == 2 && (*point)[0].asNumber() && (*point)[1].asNumber();
    }
  }
  return false;
}

}  // namespace

const RemoteOperation* remoteOperation(std::string_view selector) {
  for (const auto& operation : kTable) {
    if (operation.selector == selector) return &operation;
  }
  return nullptr;
}

std::optional<Array> checkedArguments(const RemoteOperation& operation, const Value& arguments) {
  static const Array kNone;
  const Array* given = arguments.isAbsent() || arguments.isNull() ? &kNone : arguments.asArray();
  if (!given || given->size() > operation.parameters.size()) return std::nullopt;
  Array laidOut;
  for (std::size_t i = 0; i < operation.parameters.size(); ++i) {
    const Value value = i < given->size() ? (*given)[i] : Value::null();
    if (!fits(operation.parameters[i], value)) return std::nullopt;
    laidOut.push_back(value);
  }
  return laidOut;
}

}  // namespace znt::debugwindow
