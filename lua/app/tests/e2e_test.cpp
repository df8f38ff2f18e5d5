// The app module in the stock lua5.3, on a device laid out by zntsim.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "znt/appservice/app_archive.h"
#include "znt/launchd/job_table.h"
#include "znt/testing/child_processes.h"

#include "znt/testing/commands.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace {

using znt::testing::shellQuoted;

// The kernel never hands out an id at or above this.
long processIDLimit() {
  std::ifstream in("/proc/sys/kernel/pid_max");
  long limit = 0;
  in >> limit;
  return limit > 0 ? limit : 4194304;
}

class LuaAppEndToEnd : public znt::testing::DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(znt::testing::runZntsim("device init " + shellQuoted(root_)).status, 0);
  }
  // Apps a failed script left running are jobs of this case's device: ended
  // here, by the pids its job table recorded for the device's app program.
  void TearDown() override {
    if (const auto jobs = znt::launchd::loadJobs()) {
      for (const auto& job : *jobs) {
        if (!job.process || !znt::launchd::isRunning(*job.process)) continue;
        std::error_code error;
        const auto program = std::filesystem::read_symlink("/proc/" + std::to_string(job.process->pid) + "/exe", error);
        if (!error && program == std::filesystem::path(znt::testing::buildPath("bin/zntapp"))) {
          ADD_FAILURE() << job.label << " was left running";
          auto stop = job;
          (void)znt::launchd::signalJob(stop, SIGKILL);  // only while it is still the job's
        }
      }
    }
    DeviceRootTest::TearDown();
  }
};

std::string zntsim(const std::string& arguments) {
  const auto out = znt::testing::runZntsim(arguments);
  EXPECT_EQ(out.status, 0) << arguments;
  return out.output.substr(0, out.output.find('\n'));
}

TEST_F(LuaAppEndToEnd, ScriptReadsInstalledApps) {
  const std::string icon = root_ + "/icon.png";
  znt::testing::writeFile(icon, std::string("\x89PNG\r\n\x1a\n\0icon", 13));
  const std::string entitlements = root_ + "/notes.entitlements";
  znt::testing::writeFile(entitlements,
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>get-task-allow</key><true/></dict></plist>\n");
  const std::string notes =
      zntsim("app add --id com.example.notes --name Notes --version 2.1 --icon " + shellQuoted(icon) +
             " --entitlements " + shellQuoted(entitlements) +
             " --group group.example.shared --plugin com.example.notes.widget");
  zntsim("app add --id com.example.bare --name Bare");
  zntsim("app add --id com.apple.calc --name Calculator --version 16.0 --system");

  const std::string command = znt::testing::stockLuaCommand() + " " +
                              shellQuoted(znt::testing::sourcePath("lua/app/tests/e2e/bundle_queries.lua")) + " " +
                              shellQuoted(notes) + " " + shellQuoted(icon) + " 2>&1";
  const auto run = znt::testing::runShellCommand(command);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output,
            "items nil\n"
            "version 2.1 16.0\n"
            "names Notes Calculator\n"
            "icon bytes 13 nil\n"
            "entitlements true group.example.shared nil\n"
            "info com.example.notes Notes true\n"
            "destroyed bad argument #1 to 'app.bundle_path' (app_item destroyed) <deallocated>\n"
            "argument bad argument #1 to 'app.bundle_path' (string expected, got table)\n"
            "missing nil nil\n");
}

TEST_F(LuaAppEndToEnd, ScriptsRunQuitInstallOpenAndPaste) {
  zntsim("app add --id com.example.notes --name Notes --url-scheme notes");
  zntsim("app add --id com.example.hang --name Hang --stubborn");
  const std::string archive = root_ + "/var/mobile/maps.ipa";
  zntsim("app archive --id com.example.maps --name Maps --version 4.2 " + shellQuoted(archive));
  const std::string escaping = root_ + "/var/mobile/escaping.ipa";
  auto entries = znt::appservice::appArchiveEntries("com.example.evil", "Evil", "1.0");
  entries.push_back({"Payload/Evil.app/../../../etc/evil", "x"});
  std::string error;
  ASSERT_TRUE(znt::appservice::writeArchive(escaping, entries, &error)) << error;
  znt::testing::writeFile(root_ + "/var/mobile/text.ipa", "not a zip");

  // A live process of the test, for quit by number, and an id beyond the
  // kernel's largest, which no process can have.
  znt::testing::ChildProcesses children;
  const pid_t child = children.spawn({"sleep", "60"});
  ASSERT_GT(child, 0);
  const std::string noProcess = std::to_string(processIDLimit());

  const std::string command = znt::testing::stockLuaCommand() + " " +
                              shellQuoted(znt::testing::sourcePath("lua/app/tests/e2e/apps_and_pasteboard.lua")) +
                              " /var/mobile/maps.ipa /var/mobile/escaping.ipa /var/mobile/text.ipa " +
                              std::to_string(child) + " " + noProcess + " 2>&1";
  const auto run = znt::testing::runShellCommand(command);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output,
            "before false -1 nil nil\n"
            "run 0 1\n"
            "running true com.example.notes com.example.notes\n"
            "listed com.example.notes " + std::string(::geteuid() == 0 ? "0 root" : "nil nil") + "\n"
            "quit 0 false -1 nil nil\n"
            "memory of nothing nil nil nil\n"
            "background 0 true nil\n"
            "quit all 0 false\n"
            "kill 0 1 1 1 1\n"
            "stubborn 0 1 true\n"
            "killed 0\n"
            "install true nil\n"
            "installed 4.2 Maps\n"
            "escaping false Cannot install /var/mobile/escaping.ipa: the app archive entry "
            "'Payload/Evil.app/../../../etc/evil' would land outside the app\n"
            "not an archive false Cannot install /var/mobile/text.ipa: " + root_ +
                "/var/mobile/text.ipa is not an app archive (a zip file): Not a zip archive\n"
            "missing false Cannot install /var/mobile/missing.ipa: cannot open the app archive " + root_ +
                "/var/mobile/missing.ipa: No such file or directory\n"
            "uninstall true nil\n"
            "again false No app with identifier com.example.maps is installed\n"
            "gone nil\n"
            "open true com.example.notes false false\n"
            "quit front 0 nil\n"
            "bundles 3 com.apple.mobilesafari com.example.hang com.example.notes\n"  // Safari comes with the device

            "lsd /var/containers/Shared/SystemGroup/\n"
            "no container nil No system container with identifier com.example.none\n"
            "grant true\n"
            "grant item true true\n"
            "grant errors false bad argument #1 to 'app.grant_network_access' (array expected, got dictionary)\n"
            "grant number false bad argument #1 to 'app.grant_network_access' (table expected, got number)\n"
            "pasteboard 5.2.2 true 4 true\n"
            "other type true <png> nil\n");
  EXPECT_EQ(children.signalThatEnded(child), SIGKILL) << "quit by number did not end the test's child";

  // What zntsim shows of it.
  EXPECT_EQ(znt::testing::runZntsim("app urls").output, "com.example.notes\tnotes://page/1\n");
  const std::string list = znt::testing::runZntsim("app list").output;
  EXPECT_NE(list.find("com.example.notes\tNotes\t1.0\t"), std::string::npos) << list;
  EXPECT_NE(list.find("\tgranted\n"), std::string::npos) << list;
  // Both were granted (7 and 8.5 were not passed); Safari, the device's own, was not.
  EXPECT_NE(list.find("com.apple.mobilesafari\tSafari\t16.0\t/Applications/Safari.app\t-\n"), std::string::npos) << list;
  EXPECT_EQ(list.find("\t-\n"), list.rfind("\t-\n")) << list;
  EXPECT_FALSE(std::filesystem::exists(root_ + "/etc/evil"));
  EXPECT_EQ(znt::testing::runZntsim("pasteboard read public.png").output, "<png>");
  EXPECT_EQ(znt::testing::readFile(archive).substr(0, 2), "PK");  // the archive stays
}

}  // namespace
