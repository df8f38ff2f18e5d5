// courier_send SERVICE MESSAGE [KEY=TEXT...] [--reply]
//
// Sends one message with a user-info of texts to a service and prints "sent",
// "reply: <description>" or "failed: <reason>"; exits 0 only on success.
#include <iostream>
#include <string>

#include "znt/courierxpc/messaging_center.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: courier_send SERVICE MESSAGE [KEY=TEXT...] [--reply]\n";
    return 2;
  }
  bool reply = false;
  znt::Dictionary userInfo;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--reply") {
      reply = true;
    } else if (const auto eq = arg.find('='); eq != std::string::npos) {
      userInfo.set(arg.substr(0, eq), arg.substr(eq + 1));
    }
  }
  auto center = znt::CourierXpcMessagingCenter::centerNamed(argv[1]);
  std::string error;
  if (reply) {
    const auto answer = center->sendMessageAndReceiveReplyName(argv[2], userInfo, &error);
    if (!answer) {
      std::cout << "failed: " << error << "\n";
      return 1;
    }
    std::cout << "reply: " << answer->description() << "\n";
    return 0;
  }
  if (!center->sendMessageName(argv[2], userInfo, &error)) {
    std::cout << "failed: " << error << "\n";
    return 1;
  }
  std::cout << "sent\n";
  return 0;
}
