// zntsim pasteboard ...: the device's general pasteboard.
//
//   zntsim pasteboard read [TYPE]           prints the data under TYPE, as it is
//   zntsim pasteboard write [TYPE] < DATA   replaces the pasteboard with DATA under TYPE
//
// TYPE defaults to "public.utf8-plain-text". read exits with status 1 when
// the pasteboard holds nothing under the type.

#include <iostream>
#include <iterator>

#include "command.h"
#include "znt/uikit/ui_pasteboard.h"

namespace znt::sim {

namespace {

int pasteboardRead(std::span<const std::string> args) {
  if (args.size() > 1) return usageError("pasteboard read takes at most a TYPE");
  const std::string type = args.empty() ? std::string(kPlainTextPasteboardType) : args[0];
  const auto data = UIPasteboard::generalPasteboard().dataForPasteboardType(type);
  if (!data) return 1;
  std::cout.write(reinterpret_cast<const char*>(data->data()), static_cast<std::streamsize>(data->size()));
  return std::cout.flush() ? 0 : 1;
}

int pasteboardWrite(std::span<const std::string> args) {
  if (args.size() > 1) return usageError("pasteboard write takes at most a TYPE");
  const std::string type = args.empty() ? std::string(kPlainTextPasteboardType) : args[0];
  const std::string data(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>{});
  std::string error;
  if (!UIPasteboard::generalPasteboard().setData(data, type, &error)) {
    std::cerr << "zntsim: pasteboard write: " << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

std::vector<Command> pasteboardCommands() {
  return {
      {{"pasteboard", "read"}, "[TYPE]",
       "Prints the general pasteboard's data under TYPE (default public.utf8-plain-text); status 1 when none.",
       pasteboardRead},
      {{"pasteboard", "write"}, "[TYPE] < DATA",
       "Replaces the general pasteboard with standard input under TYPE (default public.utf8-plain-text).",
       pasteboardWrite},
  };
}

}  // namespace znt::sim
