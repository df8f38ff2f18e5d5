#include "znt/runtime/runtime.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace znt::runtime {

// The one registry of the process: classes by name, and every class's
// methods. One reader-writer lock guards all of it; implementations are kept
// behind shared pointers so a call holds its implementation without the lock.
class Registry {
 public:
  static Registry& shared() {
    static Registry* registry = new Registry();  // never destroyed: hooks may run during exit
    return *registry;
  }

  Class& registerClass(std::string_view name, Class* superclass) {
    std::unique_lock lock(mutex_);
    if (auto it = classes_.find(name); it != classes_.end()) return *it->second;
    Class* metaSuper = superclass ? superclass->metaclass() : nullptr;
    std::shared_ptr<Class> meta(new Class(std::string(name), metaSuper, nullptr));
    std::shared_ptr<Class> cls(new Class(std::string(name), superclass, meta.get()));
    metaclasses_.push_back(meta);
    auto& slot = classes_[std::string(name)];
    slot = std::move(cls);
    return *slot;
  }

  Class* find(std::string_view name) const {
    std::shared_lock lock(mutex_);
    auto it = classes_.find(name);
    return it == classes_.end() ? nullptr : it->second.get();
  }

  std::vector<std::string> names() const {
    std::shared_lock lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, cls] : classes_) out.push_back(name);
    return out;
  }

  void setMethod(const Class& cls, std::string_view selector, Implementation implementation) {
    auto shared = std::make_shared<const Implementation>(std::move(implementation));
    std::unique_lock lock(mutex_);
    methods_[&cls][std::string(selector)] = std::move(shared);
  }

  std::shared_ptr<const Implementation> lookup(const Class& cls, std::string_view selector) const {
    std::shared_lock lock(mutex_);
    return lookupLocked(cls, selector);
  }

  // Swaps the method as one step, so that two hooks installed at once on
  // the same method chain to each other rather than one being lost.
  bool hook(Class& cls, std::string_view selector, Implementation replacement, Implementation* previous) {
    auto shared = std::make_shared<const Implementation>(std::move(replacement));
    std::unique_lock lock(mutex_);
    auto old = lookupLocked(cls, selector);
    if (!old) return false;
    if (previous) *previous = *old;
    methods_[&cls][std::string(selector)] = std::move(shared);
    return true;
  }

 private:
  std::shared_ptr<const Implementation> lookupLocked(const Class& cls, std::string_view selector) const {
    for (const Class* c = &cls; c; c = c->superclass()) {
      auto table = methods_.find(c);
      if (table == methods_.end()) continue;
      if (auto m = table->second.find(selector); m != table->second.end()) return m->second;
    }
    return nullptr;
  }

  mutable std::shared_mutex mutex_;
  std::map<std::string, std::shared_ptr<Class>, std::less<>> classes_;
  std::vector<std::shared_ptr<Class>> metaclasses_;
  std::map<const Class*, std::map<std::string, std::shared_ptr<const Implementation>, std::less<>>> methods_;
};

std::string Instance::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return "<" + class_->name() + ": " + address + ">";
}

bool Class::isSubclassOf(const Class& cls) const {
  for (const Class* c = this; c; c = c->superclass()) {
    if (c == &cls) return true;
  }
  return false;
}

void Class::addMethod(std::string_view selector, Implementation implementation) {
  Registry::shared().setMethod(*this, selector, std::move(implementation));
}

std::shared_ptr<const Implementation> Class::instanceMethod(std::string_view selector) const {
  return Registry::shared().lookup(*this, selector);
}

Class& registerClass(std::string_view name, Class* superclass) {
  return Registry::shared().registerClass(name, superclass);
}

Class* classCast(const Value& value) {
  auto* cls = dynamic_cast<const Class*>(value.asObject());
  return cls && !cls->isMetaclass() ? const_cast<Class*>(cls) : nullptr;
}

Class* receiverClass(const Value& receiver) {
  if (Class* cls = classCast(receiver)) return cls->metaclass();
  if (const Instance* instance = instanceCast(receiver)) return &instance->objectClass();
  return nullptr;
}

bool respondsToSelector(const Value& receiver, std::string_view selector) {
  const Class* cls = receiverClass(receiver);
  return cls && cls->respondsToSelector(selector);
}

std::optional<Value> sendMessage(const Value& receiver, std::string_view selector, const Array& arguments,
                                 std::string* error) {
  const Class* cls = receiverClass(receiver);
  auto implementation = cls ? cls->instanceMethod(selector) : nullptr;
  if (!implementation) {
    if (error) {
      if (!cls) {
        *error = "message " + std::string(selector) + " sent to something that is not an object";
      } else {
        *error = std::string(classCast(receiver) ? "+[" : "-[") + cls->name() + " " + std::string(selector) +
                 "]: unrecognized selector";
      }
    }
    return std::nullopt;
  }
  return (*implementation)(receiver, arguments);
}

std::vector<std::string> classNames() { return Registry::shared().names(); }

}  // namespace znt::runtime

Class objc_getClass(const char* name) { return name ? znt::runtime::Registry::shared().find(name) : nullptr; }

Class objc_getMetaClass(const char* name) {
  Class cls = objc_getClass(name);
  return cls ? cls->metaclass() : nullptr;
}

const char* class_getName(Class cls) { return cls ? cls->name().c_str() : "nil"; }

bool class_respondsToSelector(Class cls, const char* selector) {
  return cls && selector && cls->respondsToSelector(selector);
}

bool MSHookMessageEx(Class cls, const char* selector, IMP replacement, IMP* previous) {
  if (previous) *previous = nullptr;
  if (!cls || !selector) {
    std::fprintf(stderr, "MSHookMessageEx: no class to hook %s on\n", selector ? selector : "(null)");
    return false;
  }
  if (!znt::runtime::Registry::shared().hook(*cls, selector, std::move(replacement), previous)) {
    std::fprintf(stderr, "MSHookMessageEx: %c[%s %s] does not exist; nothing hooked\n",
                 cls->isMetaclass() ? '+' : '-', cls->name().c_str(), selector);
    return false;
  }
  return true;
}
