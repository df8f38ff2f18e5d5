// The Objective-C runtime and CydiaSubstrate, as far as the toolkit asks of them.
//
// A process has one runtime: its registry of classes lives in the shared
// library libzntruntime.so, which the host programs and every injected library
// link, so a library sees the classes its host registered and the host calls
// the implementations a library hooked in.
//
// Classes have a name, an optional superclass, instance methods and class
// methods (the instance methods of the class's metaclass). A method is an
// `Implementation`: a function of the receiver and the arguments, both value
// trees, returning a value tree (absent for "void"). Objects travel in value
// trees as opaque objects (Value "other object"): a class object is a `Class`,
// an instance is an `Instance` (or a C++ subclass of it that keeps typed
// state).
//
// How a host registers a class:
//
//   Class& app = registerClass("SpringBoard");                 // superclass optional
//   app.addMethod("applicationDidFinishLaunching:",
//                 [](const Value& self, const Array& args) { ...; return Value(); });
//   app.addClassMethod("sharedApplication", ...);
//   Value sb = makeInstance(app);                              // or makeInstance<MyState>(app, ...)
//   sendMessage(sb, "applicationDidFinishLaunching:", {Value()});
//
// How an injected library hooks one (the replacement usually calls the
// implementation it replaced first, as on a device):
//
//   static Implementation previousDidFinish;
//   MSHookMessageEx(objc_getClass("SpringBoard"), "applicationDidFinishLaunching:",
//                   [](const Value& self, const Array& args) {
//                     previousDidFinish(self, args);
//                     startServer();
//                     return Value();
//                   },
//                   &previousDidFinish);
//
// A class method is hooked on the metaclass: MSHookMessageEx(objc_getMetaClass("X"), ...).
//
// Threads: the registry may be used from any thread. An implementation runs
// on the caller's thread, without any lock of the runtime held, so it may
// itself send messages, register classes or install hooks.
//
// Classes are never unregistered: a class lives as long as the process, like
// its entry in the registry (a library whose classes are registered is never
// unloaded either).

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "znt/foundation/value.h"

namespace znt::runtime {

class Class;

// A method body: the receiver (the instance, or the class object for class
// methods) and the arguments in selector order.
using Implementation = std::function<Value(const Value& self, const Array& arguments)>;

// An object of a runtime class. C++ subclasses keep typed state; reach it
// from a receiver with `instanceCast<T>(self)`.
//
// The value tree holds objects as `const Object`; instances are nonetheless
// reference objects that their methods change, so instanceCast hands out a
// mutable pointer (every instance is created mutable by makeInstance).
class Instance : public Object {
 public:
  explicit Instance(Class& cls) : class_(&cls) {}

  [[nodiscard]] Class& objectClass() const { return *class_; }
  // "<ClassName: 0x...>", as the platform prints objects.
  [[nodiscard]] std::string description() const override;

 private:
  Class* class_;
};

class Class : public Object, public std::enable_shared_from_this<Class> {
 public:
  Class(const Class&) = delete;
  Class& operator=(const Class&) = delete;

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] Class* superclass() const { return superclass_; }
  // The class whose instance methods are this class's class methods; null
  // for a metaclass.
  [[nodiscard]] Class* metaclass() const { return metaclass_; }
  [[nodiscard]] bool isMetaclass() const { return metaclass_ == nullptr; }
  // True when this class is cls or inherits from it.
  [[nodiscard]] bool isSubclassOf(const Class& cls) const;

  // Adds or replaces an instance method defined on this class itself.
  void addMethod(std::string_view selector, Implementation implementation);
  // Adds or replaces a class method.
  void addClassMethod(std::string_view selector, Implementation implementation) {
    metaclass_->addMethod(selector, std::move(implementation));
  }

  // The implementation of an instance method, looked up through the
  // superclasses; null when no class of the chain has it.
  [[nodiscard]] std::shared_ptr<const Implementation> instanceMethod(std::string_view selector) const;
  // True when instances respond to the selector.
  [[nodiscard]] bool respondsToSelector(std::string_view selector) const {
    return instanceMethod(selector) != nullptr;
  }

  // The class object as a value (for class-method receivers and arguments).
  [[nodiscard]] Value value() const { return Value(std::shared_ptr<const Object>(shared_from_this())); }

  [[nodiscard]] std::string description() const override { return name_; }

 private:
  friend class Registry;
  Class(std::string name, Class* superclass, Class* metaclass)
      : name_(std::move(name)), superclass_(superclass), metaclass_(metaclass) {}

  const std::string name_;
  Class* const superclass_;
  Class* const metaclass_;
};

// Registers a class, or returns the one already registered under that name
// (so that host and library can both ask for it). A class that exists keeps
// the superclass it was registered with. Its metaclass inherits from the
// superclass's metaclass.
Class& registerClass(std::string_view name, Class* superclass = nullptr);

// Creates an instance of cls, typed T (Instance or a subclass of it taking
// the class first in its constructor).
template <typename T = Instance, typename... Args>
  requires std::is_base_of_v<Instance, T>
[[nodiscard]] std::shared_ptr<T> makeInstance(Class& cls, Args&&... args) {
  return std::make_shared<T>(cls, std::forward<Args>(args)...);
}
// The same, as a value.
[[nodiscard]] inline Value makeInstanceValue(Class& cls) {
  return Value(std::shared_ptr<const Object>(makeInstance(cls)));
}

// The instance a value holds as T, or null when it holds no such instance.
template <typename T = Instance>
[[nodiscard]] T* instanceCast(const Value& value) {
  return const_cast<T*>(dynamic_cast<const T*>(value.asObject()));
}
// The class object a value holds, or null.
[[nodiscard]] Class* classCast(const Value& value);

// The class that answers messages sent to the value: an instance's class, a
// class object's metaclass; null for anything else.
[[nodiscard]] Class* receiverClass(const Value& receiver);

// True when the receiver (instance or class object) has a method for the
// selector.
[[nodiscard]] bool respondsToSelector(const Value& receiver, std::string_view selector);

// Calls the method for the selector on the receiver. Nullopt, with
// "-[Class selector]: unrecognized selector" (or "+[...]" for a class) in
// error, when the receiver is not an object of the runtime or does not
// respond to the selector. An implementation that returns nothing gives an
// absent value.
[[nodiscard]] std::optional<Value> sendMessage(const Value& receiver, std::string_view selector,
                                               const Array& arguments = {}, std::string* error = nullptr);

// A block: code handed to a method as an argument, such as a completion
// handler, travelling in value trees as an opaque object. The method calls
// it with its own arguments, on whatever thread the method documents.
class Block : public Object {
 public:
  using Body = std::function<Value(const Array& arguments)>;
  explicit Block(Body body) : body_(std::move(body)) {}

  Value operator()(const Array& arguments = {}) const { return body_ ? body_(arguments) : Value(); }
  [[nodiscard]] std::string description() const override { return "<__NSMallocBlock__>"; }

 private:
  Body body_;
};

// A block as a value.
[[nodiscard]] inline Value makeBlock(Block::Body body) {
  return Value(std::shared_ptr<const Object>(std::make_shared<Block>(std::move(body))));
}
// The block a value holds, or null (a method given no block gets null).
[[nodiscard]] inline const Block* blockCast(const Value& value) { return dynamic_cast<const Block*>(value.asObject()); }

// Every registered class name, sorted (for diagnostics).
[[nodiscard]] std::vector<std::string> classNames();

}  // namespace znt::runtime

// The platform's calls, for code written against them.
using Class = znt::runtime::Class*;
using IMP = znt::runtime::Implementation;

// The class registered under the name, or null.
Class objc_getClass(const char* name);
// The metaclass of the class registered under the name (where its class
// methods live), or null.
Class objc_getMetaClass(const char* name);
// The class name; "nil" for null.
const char* class_getName(Class cls);
// Whether instances of cls respond to the selector; false for null.
bool class_respondsToSelector(Class cls, const char* selector);

// Replaces the implementation of an instance method of cls (for a class
// method: of its metaclass) with replacement, and stores the replaced one in
// *previous when previous is given. A method that cls only inherits is added
// to cls itself, so the hook applies to cls and its subclasses, and
// *previous is the inherited implementation. On a null class or a method that
// no class of the chain has, nothing is installed, *previous is left empty,
// and a line naming what was missing is written to standard error. Returns
// whether the hook was installed (the platform's call returns nothing).
bool MSHookMessageEx(Class cls, const char* selector, IMP replacement, IMP* previous);
