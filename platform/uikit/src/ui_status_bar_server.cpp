#include "znt/uikit/ui_status_bar_server.h"

#include <set>

namespace znt {

namespace {

std::set<int>& overrides() {
  static auto* set = new std::set<int>();  // never destroyed, like the status bar
  return *set;
}

int overrideArgument(const Array& arguments) {
  const Number* n = arguments.empty() ? nullptr : arguments[0].asNumber();
  return n ? static_cast<int>(n->toInt64()) : 0;
}

}  // namespace

runtime::Class& UIStatusBarServer::serverClass() {
  static runtime::Class& cls = [] () -> runtime::Class& {
    auto& server = runtime::registerClass("UIStatusBarServer");
    server.addClassMethod("addStyleOverrides:", [](const Value&, const Array& args) {
      addStyleOverrides(overrideArgument(args));
      return Value();
    });
    server.addClassMethod("removeStyleOverrides:", [](const Value&, const Array& args) {
      removeStyleOverrides(overrideArgument(args));
      return Value();
    });
    return server;
  }();
  return cls;
}

void UIStatusBarServer::addStyleOverrides(int value) {
  if (value) overrides().insert(value);
}

void UIStatusBarServer::removeStyleOverrides(int value) { overrides().erase(value); }

std::vector<int> UIStatusBarServer::styleOverrides() { return {overrides().begin(), overrides().end()}; }

}  // namespace znt
