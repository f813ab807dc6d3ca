// konfex-cli enip browse against simulated adapters (konfex-devsim --adapter --eds).
// Broadcast: a simulated plant inside network namespaces this test makes itself. The test's own namespace
// holds a bridge (the interface browsed); each adapter runs in a namespace of its own, joined to the bridge
// by a veth pair. Broadcasts never leave the namespaces. A typed range: adapters on loopback addresses
// taken from this process's id.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_process.h"
#include "core/store/configurations.h"
#include "network_namespace.h"
#include "test_support.h"

namespace konfex::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

struct Plant {
  int vendor;
  int product;
  const char* name;
  bool inLibrary;
};
// Two of one vendor, one of another whose EDS the library lacks.
constexpr Plant kPlant[] = {{77, 10, "Valve block", true}, {77, 11, "Drive", true}, {412, 3, "IO station", false}};

std::string edsFor(const Plant& p) {
  return "[Device]\nVendCode = " + std::to_string(p.vendor) + ";\nVendName = \"Vendor " + std::to_string(p.vendor) +
         "\";\nProdType = 12;\nProdCode = " + std::to_string(p.product) + ";\nMajRev = 2;\nMinRev = 1;\nProdName = \"" +
         p.name +
         "\";\n[Connection Manager]\nConnection1 = 0x04010002, 0x44640405, 10000,, Assem150, 10000,, Assem100,,,,,"
         "\"Exclusive Owner\", \"\", \"20 04 24 01 2C 96 2C 64\";\n[Assembly]\n"
         "Assem100 = \"In\",, 12,,,;\nAssem150 = \"Out\",,,,,, 32, , 16, ;\n";
}

std::string libraryName(size_t i) {
  return "plant" + std::to_string(i) + ".eds";
}

// The plant's EDS files beside the library (the adapters read them) and in it (those marked so).
void writePlant(const TempDir& dir) {
  for (size_t i = 0; i < std::size(kPlant); ++i) {
    writeText(dir / libraryName(i), edsFor(kPlant[i]));
    if (kPlant[i].inLibrary) writeText(dir / "EDS" / libraryName(i), edsFor(kPlant[i]));
  }
}

// What is wrong with the browse's JSON, given the addresses the plant's adapters have (in plant order).
std::string checkAnswers(const Json& j, const std::vector<std::string>& addresses) {
  std::ostringstream why;
  const Json& answers = j["answers"];
  if (answers.size() != addresses.size()) return "answers: " + answers.dump();
  for (size_t i = 0; i < answers.size(); ++i) {
    const Json& a = answers[i];
    const Plant& p = kPlant[i];
    if (a["address"] != addresses[i] || a["vendor_id"] != p.vendor || a["product_code"] != p.product ||
        a["product_name"] != p.name || a["revision"] != "2.1" || a["device_type"] != 12)
      why << "answer " << i << ": " << a.dump() << "\n";
    const Json eds = p.inLibrary ? Json(libraryName(i)) : Json(nullptr);
    const std::string vendor = p.inLibrary ? "Vendor " + std::to_string(p.vendor) : "";
    if (a["eds"] != eds || a["vendor_name"] != vendor) why << "library match " << i << ": " << a.dump() << "\n";
  }
  if (j["dropped"] != 0) why << "dropped: " << j["dropped"] << "\n";
  return why.str();
}

bool sh(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool waitForText(const std::filesystem::path& file, const std::string& text, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    if (all.str().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// One adapter in a namespace of its own: the child unshares its network and says so; then the veth pair is
// made with one end in the child's namespace, and the child sets its address and becomes konfex-devsim.
pid_t startAdapter(int i, const std::string& address, const std::filesystem::path& eds,
                   const std::filesystem::path& log) {
  int ready[2], go[2];
  if (pipe(ready) != 0 || pipe(go) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(go[1]);
    if (unshare(CLONE_NEWNET) != 0) _exit(3);
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(4);
    const std::string end = "kb" + std::to_string(i);
    // Every other adapter's address comes without a broadcast address, as `ip addr add` leaves it unless told:
    // the subnet's broadcast still reaches it, and it must answer.
    const std::string brd = i % 2 ? " brd +" : "";
    if (!sh("ip link set lo up && ip addr add " + address + "/24" + brd + " dev " + end + " && ip link set " + end +
            " up"))
      _exit(6);
    const std::string program = programPath("konfex-devsim").string();
    if (std::freopen(log.c_str(), "w", stdout) == nullptr) _exit(7);
    execl(program.c_str(), program.c_str(), "--adapter", address.c_str(), "--eds", eds.c_str(), nullptr);
    _exit(5);
  }
  close(ready[1]);
  close(go[0]);
  char byte = 0;
  const std::string a = "ka" + std::to_string(i), b = "kb" + std::to_string(i);
  const bool made = read(ready[0], &byte, 1) == 1 &&
                    sh("ip link add " + a + " type veth peer name " + b + " netns " + std::to_string(pid)) &&
                    sh("ip link set " + a + " master kbr0 && ip link set " + a + " up");
  close(ready[0]);
  if (!made || write(go[1], &byte, 1) != 1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(go[1]);
    return -1;
  }
  close(go[1]);
  return pid;
}

TEST(EnipBrowseE2e, ASimulatedPlantIsFoundByBroadcastWithTheMatchingLibraryEds) {
  TempDir dir;
  writePlant(dir);
  const NamespaceRun run = inOwnNetwork([&]() -> std::string {
    alarm(60);  // a hang ends the namespace, and with it the test
    if (!sh("ip link add kbr0 type bridge && ip addr add 10.88.0.1/24 brd + dev kbr0 && ip link set kbr0 up"))
      return "no bridge could be made (is iproute2 installed?)";
    std::vector<pid_t> adapters;
    std::vector<std::string> addresses;
    std::string problem;
    for (int i = 0; i < static_cast<int>(std::size(kPlant)) && problem.empty(); ++i) {
      addresses.push_back("10.88.0." + std::to_string(11 + i));
      const auto log = dir / ("adapter" + std::to_string(i) + ".log");
      const pid_t pid = startAdapter(i, addresses.back(), dir / libraryName(static_cast<size_t>(i)), log);
      if (pid < 0)
        problem = "adapter " + std::to_string(i) + " could not be started";
      else
        adapters.push_back(pid);
      if (problem.empty() && !waitForText(log, "adapter on", 10s)) problem = "adapter " + std::to_string(i) + " silent";
    }
    if (problem.empty()) {
      ChildProcess cli(
          {programPath("konfex-cli").string(), "enip", "browse", "--interface", "kbr0", "--seconds", "2", "--json"},
          {"KONFEX_HOME=" + dir.path().string()});
      const auto code = cli.wait(20s);
      const Json j = Json::parse(cli.out(), nullptr, false);
      if (code != 0 || j.is_discarded())
        problem = "browse failed: " + std::to_string(code.value_or(-1)) + cli.err();
      else if (j["broadcast"] != "10.88.0.255")
        problem = "broadcast to " + j["broadcast"].dump();
      else
        problem = checkAnswers(j, addresses);
    }
    for (const pid_t pid : adapters) kill(pid, SIGTERM);
    for (const pid_t pid : adapters) waitpid(pid, nullptr, 0);
    return problem;
  });
  if (!run.made) GTEST_SKIP() << run.message;
  EXPECT_EQ(run.message, "");
}

// 127.A.B.x for this process.
std::string loopback(int host) {
  const int pid = static_cast<int>(::getpid());
  return "127." + std::to_string(64 + pid % 150) + "." + std::to_string((pid / 150) % 250 + 1) + "." +
         std::to_string(host);
}

TEST(EnipBrowseE2e, ATypedRangeIsAskedAddressByAddress) {
  TempDir dir;
  writePlant(dir);
  std::vector<std::unique_ptr<ChildProcess>> adapters;
  std::vector<std::string> addresses;
  for (size_t i = 0; i < std::size(kPlant); ++i) {
    addresses.push_back(loopback(static_cast<int>(20 + 3 * i)));  // gaps in the range stay unanswered
    adapters.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{programPath("konfex-devsim").string(),
                                                                               "--adapter", addresses.back(), "--eds",
                                                                               (dir / libraryName(i)).string()}));
    ASSERT_TRUE(adapters.back()->waitForOutput("adapter on", 5s)) << adapters.back()->err();
  }
  ChildProcess cli({programPath("konfex-cli").string(), "enip", "browse", "--range", loopback(10) + "-" + loopback(40),
                    "--seconds", "1", "--json"},
                   {"KONFEX_HOME=" + dir.path().string()});
  ASSERT_EQ(cli.wait(20s), 0) << cli.err();
  const Json j = Json::parse(cli.out(), nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << cli.out();
  EXPECT_EQ(j["range_addresses"], 31);
  EXPECT_EQ(checkAnswers(j, addresses), "");

  // The text form names the library file or says there is none.
  ChildProcess text({programPath("konfex-cli").string(), "enip", "browse", "--range", addresses[1] + "-" + addresses[2],
                     "--seconds", "0.5"},
                    {"KONFEX_HOME=" + dir.path().string()});
  ASSERT_EQ(text.wait(20s), 0) << text.err();
  EXPECT_NE(text.out().find("EDS: plant1.eds"), std::string::npos) << text.out();
  EXPECT_NE(text.out().find("no EDS in the library"), std::string::npos) << text.out();
  EXPECT_NE(text.out().find("Adapters answered: 2; replies dropped: 0"), std::string::npos) << text.out();
}

// enip test also asks each adapter who it is and names the cells in which a row differs from its library EDS.
TEST(EnipBrowseE2e, TheTestComparesEachRowWithTheLibraryEdsOfItsAdapter) {
  TempDir dir;
  writePlant(dir);
  std::vector<std::unique_ptr<ChildProcess>> adapters;
  for (size_t i = 0; i < std::size(kPlant); ++i) {
    adapters.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{programPath("konfex-devsim").string(), "--adapter", loopback(static_cast<int>(50 + i)),
                                 "--eds", (dir / libraryName(i)).string()}));
    ASSERT_TRUE(adapters.back()->waitForOutput("adapter on", 5s)) << adapters.back()->err();
  }
  // Row 1 as plant0's EDS says (O > T 6 bytes to point 150, T > O 12 from 100); row 2 asks the second adapter
  // for 32 bytes at point 101; row 3's adapter has no EDS in the library.
  const auto row = [](const std::string& address, const char* numOutput, const char* pointOT) {
    return R"(<row Enable="Y" IP_Address=")" + address + R"(" Start_Input="0" Num_Input="12" Start_Output="0" )" +
           R"(Num_Output=")" + numOutput + R"(" Time_Poll="10" Instance_T_O="1" Connection_Point_T_O="100" )" +
           R"(Instance_O_T="1" Connection_Point_O_T=")" + pointOT +
           R"(" Dim_Header_T_O="Default" Dim_Header_O_T="Default" Mnemonic=""/>)";
  };
  const auto project = dir / "PROJECTS" / "Plant";
  writeText(ProjectPaths::in(project).connections, "<EtherNetIP_Master_Access>" + row(loopback(50), "6", "150") +
                                                       row(loopback(51), "32", "101") + row(loopback(52), "6", "150") +
                                                       "</EtherNetIP_Master_Access>");
  ChildProcess cli(
      {programPath("konfex-cli").string(), "enip", "test", project.string(), "--json", "--local", loopback(1)},
      {"KONFEX_HOME=" + dir.path().string()});
  cli.wait(30s);
  const Json j = Json::parse(cli.out(), nullptr, false);
  ASSERT_TRUE(j.is_array() && j.size() == 3) << cli.out() << cli.err();
  EXPECT_EQ(j[0]["result"], "accepted") << j[0].dump();
  EXPECT_EQ(j[0]["identity"]["eds"], "plant0.eds");
  EXPECT_EQ(j[0]["identity"]["differences"], Json::array());
  EXPECT_EQ(j[0]["identity"]["text"],
            "Valve block (vendor 77, product code 10, revision 2.1); as in plant0.eds, "
            "connection Exclusive Owner");
  EXPECT_EQ(j[1]["identity"]["text"],
            "Drive (vendor 77, product code 11, revision 2.1); differs from plant1.eds, "
            "connection Exclusive Owner: Num Output 32 (EDS 6), Conn. Point O > T 101 "
            "(EDS 150)");
  EXPECT_EQ(j[1]["identity"]["differences"].size(), 2u);
  EXPECT_TRUE(j[2]["identity"]["eds"].is_null()) << j[2].dump();
}

TEST(EnipBrowseE2e, BadArgumentsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{}, "name an interface to broadcast on"},
      {{"--interface", "no-such-nic0"}, "no interface no-such-nic0"},
      {{"--range", "127.0.92.9-127.0.92.1"}, "is no address range"},
      {{"--range", "127.0.0.0-127.0.4.0"}, "at most 1024"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{programPath("konfex-cli").string(), "enip", "browse"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildProcess cli(argv);
    EXPECT_EQ(cli.wait(10s), 2) << c.says;
    EXPECT_NE(cli.err().find(c.says), std::string::npos) << cli.err();
  }
}

}  // namespace
}  // namespace konfex::test
