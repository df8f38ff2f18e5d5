// The product's script helpers that the overlay serves: the global tables
// `sys` and `webview` of the product's lua interpreter.
//
//   sys.log(text)                 writes text, as it is, to the logging FIFO
//                                 "/var/tmp/ch.zenta.DebugWindowService.FIFO"
//   sys.toast(text [, seconds [, position [, orientation]]])
//                                 seconds default 2; position "top", "center"
//                                 or "bottom" (default), or the overlay's own
//                                 names ("ZNTEToastPositionBottom"...);
//                                 orientation 1 to 4, default 1 (portrait)
//   webview.show(attributes)      attributes: a table
//   webview.eval(id, js)          returns the overlay's reply table
//   webview.frame(id)             returns the overlay's reply table
//   webview.hide(id), webview.destroy(id)
//
// The overlay is reached as product code on a device reaches it: the class
// `GeneratedDebugWindow` is looked up through the runtime and its shared
// client (`sharedClient`) is sent the public form of the operation by
// selector (`makeToast:duration:position:orientation:`,
// `showWebViewWithAttributes:`, `evalJavaScript:inWebViewWithIdentifier:`,
// `frameInfoOfWebViewWithIdentifier:`, `hideWebViewWithIdentifier:`,
// `destroyWebViewWithIdentifier:`). The interpreter never links the overlay:
// when the class is absent (the overlay library is not injected), the helper
// raises "sys.toast: the overlay service is not loaded in this process". A
// helper returns what the operation returns, converted to Lua, and nothing
// when it returns nothing.
//
// sys.log never blocks a script: the FIFO is opened without waiting and
// written as far as it takes the text now. With no reader (the logging bar
// off), or when something other than a FIFO is at the path (a symbolic link
// is not followed), the text is dropped.

#pragma once

struct lua_State;

namespace znt::product {

inline constexpr char kLogFifoPath[] = "/var/tmp/ch.zenta.DebugWindowService.FIFO";
inline constexpr char kOverlayClassName[] = "GeneratedDebugWindow";

// Sets the globals `sys` and `webview`.
void openProductHelpers(lua_State* L);

}  // namespace znt::product
