// zntsim activator ...: Activator events for the listeners in SpringBoard.
//
//   zntsim activator send LISTENER [--event NAME] [--mode MODE] [--user-info JSON]
//       delivers an event (default name "zntsim", mode "springboard") and
//       prints "handled" or "not handled"
//   zntsim activator abort LISTENER [--event NAME] [--mode MODE]
//       tells the listener that its event was cancelled
//   zntsim activator list
//       one line per registered listener: NAME<TAB>TITLE<TAB>DESCRIPTION<TAB>GROUP
//
// They need the simulated SpringBoard running with Activator installed.

#include <iostream>

#include "command.h"
#include "znt/activator/activator.h"
#include "znt/foundation/json.h"

namespace znt::sim {

namespace {

std::string textOf(const Value* value) {
  const auto* text = value ? value->asString() : nullptr;
  return text ? *text : std::string();
}

// Sends the request; prints why on failure and returns nullopt.
std::optional<Value> ask(std::string_view command, const Dictionary& request) {
  std::string error;
  auto answer = activator::request(request, &error);
  if (!answer) {
    std::cerr << "zntsim: activator " << command << ": " << error << "\n";
    return std::nullopt;
  }
  if (const Value* problem = (*answer)["error"]) {
    std::cerr << "zntsim: activator " << command << ": " << textOf(problem) << "\n";
    return std::nullopt;
  }
  return answer;
}

// LISTENER [--event NAME] [--mode MODE] [--user-info JSON] into a request;
// nullopt (after the usage message) when the line makes no sense.
std::optional<Dictionary> eventRequest(std::string_view command, std::span<const std::string> args,
                                       bool userInfoAllowed, int& status) {
  if (args.empty() || args[0].starts_with("--")) {
    status = usageError("activator " + std::string(command) + " takes a LISTENER first");
    return std::nullopt;
  }
  Dictionary request{{"command", std::string(command)}, {"listener", args[0]}, {"event", "zntsim"},
                     {"mode", "springboard"}};
  for (std::size_t i = 1; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--event" && hasValue) {
      request.set("event", args[++i]);
    } else if (args[i] == "--mode" && hasValue) {
      request.set("mode", args[++i]);
    } else if (args[i] == "--user-info" && hasValue && userInfoAllowed) {
      std::string error;
      auto userInfo = valueFromJson(args[++i], &error);
      if (!userInfo || !userInfo->asDictionary()) {
        status = usageError("activator send: --user-info takes a JSON object");
        return std::nullopt;
      }
      request.set("userInfo", std::move(*userInfo));
    } else {
      status = usageError("activator " + std::string(command) + ": unknown argument '" + args[i] + "'");
      return std::nullopt;
    }
  }
  return request;
}

int activatorSend(std::span<const std::string> args) {
  int status = 0;
  const auto request = eventRequest("send", args, true, status);
  if (!request) return status;
  const auto answer = ask("send", *request);
  if (!answer) return 1;
  const Value* handled = (*answer)["handled"];
  std::cout << (handled && handled->asBoolean() && *handled->asBoolean() ? "handled" : "not handled") << "\n";
  return 0;
}

int activatorAbort(std::span<const std::string> args) {
  int status = 0;
  const auto request = eventRequest("abort", args, false, status);
  if (!request) return status;
  return ask("abort", *request) ? 0 : 1;
}

int activatorList(std::span<const std::string> args) {
  if (!args.empty()) return usageError("activator list takes no arguments");
  const auto answer = ask("list", Dictionary{{"command", "list"}});
  if (!answer) return 1;
  const Value* rows = (*answer)["listeners"];
  if (!rows || !rows->asArray()) return 1;
  for (const Value& row : *rows->asArray()) {
    const auto* fields = row.asArray();
    if (!fields) continue;
    std::string line;
    for (std::size_t i = 0; i < fields->size(); ++i) {
      if (i) line += '\t';
      line += textOf(&(*fields)[i]);
    }
    std::cout << line << "\n";
  }
  return 0;
}

}  // namespace

std::vector<Command> activatorCommands() {
  return {
      {{"activator", "send"}, "LISTENER [--event NAME] [--mode MODE] [--user-info JSON]",
       "Delivers an Activator event to a listener in SpringBoard; prints \"handled\" or \"not handled\".",
       activatorSend},
      {{"activator", "abort"}, "LISTENER [--event NAME] [--mode MODE]",
       "Tells a listener in SpringBoard that its event was cancelled.", activatorAbort},
      {{"activator", "list"}, "", "Prints each registered listener: NAME, TITLE, DESCRIPTION and GROUP, tab-separated.",
       activatorList},
  };
}

}  // namespace znt::sim
