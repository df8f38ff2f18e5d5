#include "system_commands.h"

#include "clear_support.h"

namespace znt::clear {

std::string cachesCommand(bool uicache) {
  std::string command = "/bin/rm -rf /var/tmp/NSIRD_*; /bin/rm -rf /var/tmp/ch.zenta.*; /bin/rm -rf " +
                        systemPath(kSystemCachesPath) +
                        "/ch.zenta.*; /bin/rm -rf /usr/local/zentara/log/*; /bin/rm -rf " +
                        systemPath(kProductCachesPath) +
                        "/*; /bin/launchctl kill SIGTERM system/com.apple.configd; "
                        "/bin/launchctl kill SIGTERM system/com.apple.cfprefsd.xpc.daemon; ";
  if (uicache) command += "/bin/uicache -a; ";
  return command;
}

std::string locationCachesCommand() {
  const std::string path = systemPath(kLocationCachesPath);
  return "/bin/rm -rf " + path + "; /bin/mkdir -p " + path + "; /usr/sbin/chown root:wheel " + path +
         "; /bin/chmod 0700 " + path + "; /bin/launchctl kill SIGTERM system/com.apple.locationd";
}

}  // namespace znt::clear
