// The load workload of the tests (db/server/tests/support/load_driver.h: appends, modifications and deletions with
// BLOBs, record-block reads, SQL with parameters, transactions committed and rolled back, a shared counter table
// under record locks) at 1, 8 and 64 clients:
//   remote  each client a remote session of its own engine on the server program (dbserver, started as a process
//           on 127.0.0.1), as separate client programs would work;
//   local   each client a session of one engine in this process on the same kind of folder: what a user would pick
//           instead of a server for one program.
// Each figure is the median of ORVELLE_LOAD_BENCH_ROUNDS rounds (3), each round on fresh tables (and a fresh server):
// operations per second (all clients together, connect and login included) and the 99th-percentile time of one
// operation. Printed: both sides' figures, remote over local, the speed-up over one client, and the goal: 8 remote
// clients reach at least 4 times the operations per second of one. Also the server's peak resident memory at 64
// clients. ORVELLE_LOAD_BENCH_OPERATIONS (200) operations per client; ORVELLE_LOAD_BENCH_CLIENTS ("1,8,64");
// ORVELLE_LOAD_BENCH_DIR the folder the rounds' folders go into: by default /dev/shm where it is a folder in memory,
// else /tmp. The goal is judged only on a folder in memory. On a disk the workload's commits with ForceFlush decide
// every figure: about one operation in 24 is a transaction's commit with ForceFlush, each syncs the commit journal
// and its table's files (about 0.27 syncs per operation in all), and these commits run one at a time per database
// (the journal's byte) while their transaction keeps the items table's locks, so the disk's sync time, not the
// server, sets what 8 clients reach; there the verdict line gives the ratio and says it is not judged.
// The processor time of a round (the server's and this process's, all threads) per operation, and the cores it kept
// busy on average (processor time over elapsed time), show where the figures end: the goal needs 8 clients to run at
// least 4 operations in the time one runs one. The last lines give what the processor time alone allows on the
// cores this process may use: those cores over the processor time of one operation at 8 clients, as a multiple of
// one client's operations per second. Where that ceiling is below 4, no lock or wait decides the goal.
// The workload's transactions keep every other writer off the items table (a restricted one) or off both tables (a
// database-wide one) from their start to their commit, over several requests: the share of the clients' time spent
// inside them ("in trans", from each start's return to the commit or rollback call, so less than the locks are
// held) is a part of every round that no second client can run beside, and 1 over that share at one client bounds
// what any number of clients can reach.
// "retry/op" counts the operations a client tried again after meeting another client's lock or change, per
// operation done.
// Round trips, counted and so the same on a busy machine as on a quiet one (remote only): "msg/op", the messages the
// clients' sessions sent per operation done (each request is one round trip), and "msg in tr", the share of them
// sent inside transactions (from each start's return up to and with its commit or rollback), the round trips a
// transaction's locks last. Every other writer of the items table waits for those locks, and transactions wait for
// each other, so at round trips of equal cost any number of clients reaches at most 1 over that share at one
// client: the last lines give that ceiling beside the one from time.
// A line before the table gives what handing the turn to a sleeping thread costs on this machine, on one processor
// and from one processor to another (the wake-up of a processor that went idle is dear on a virtual machine): one
// client and the server's worker serving it take turns and the scheduler keeps them on one processor, while 8
// clients' pairs spread over the processors and every request and reply then wakes another one. Where the second
// figure is many times the first on a quiet machine, those wake-ups, not the server's work, bound the ratio.
// The first line gives the one-minute load average at the start, the folder (in memory or on a disk) and the cores
// this process may use; a line before the verdict says when that load exceeded the processors, since each of one
// client's requests then waits for a processor turn while 8 clients overlap those waits, which raises the ratio.
// The load average lags and covers every core, so each round also counts what other processes ran on this process's
// cores while it lasted ("others": their time there, the hypervisor's steal included, over the round's elapsed
// time, the most of the rounds). When others kept more than half a core of them busy in a remote round at 1 or 8
// clients, the verdict gives the ratio and says it is not judged: one client's figure then waited for processor turns.
#include <linux/magic.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db/server/bench/dbserver_process.h"
#include "db/server/tests/support/load_admin.h"
#include "db/server/tests/support/load_driver.h"
#include "db/lib/os/os_misc.h"
#include "db/server/tests/support/process_stats.h"

namespace orvelle::db {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kAdminPassword = "bench";
constexpr int32_t kCounters = 8;
// Busy cores of other processes, on this process's cores, above which a round's figure is not judged.
constexpr double kOthersLimit = 0.5;

int32_t Setting(const char* name, int32_t fallback) {
  const char* text = std::getenv(name);
  const int32_t value = text != nullptr ? std::atoi(text) : fallback;
  return std::max(value, 1);
}

std::vector<int32_t> ClientCounts() {
  const char* text = std::getenv("ORVELLE_LOAD_BENCH_CLIENTS");
  std::vector<int32_t> counts;
  std::string list = text != nullptr ? text : "1,8,64";
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const int32_t count = std::atoi(list.substr(start, end - start).c_str());
    if (count > 0) counts.push_back(count);
    start = end + 1;
  }
  return counts;
}

struct Round {
  double ops_per_second = 0;
  double p99_ms = 0;
  double cpu_ms_per_op = 0;  // Processor time of the server and of this process, per operation.
  double busy_cores = 0;     // Their processor time over the round's elapsed time.
  double inside_share = 0;   // The clients' time inside transactions over all their time.
  double others_cores = 0;   // Other processes' busy time on this process's cores over the elapsed time.
  double retries_per_op = 0; // Operations tried again after meeting another client's lock, per operation done.
  double messages_per_op = 0;   // Messages the remote sessions sent per operation done.
  double inside_messages = 0;   // The share of them sent inside transactions.
  int64_t server_peak_kib = -1;
};

struct Figure {
  double ops_per_second = 0;
  double p99_ms = 0;
  double cpu_ms_per_op = 0;
  double busy_cores = 0;
  double inside_share = 0;
  double others_cores = 0;  // The most of the rounds.
  double retries_per_op = 0;
  double messages_per_op = 0;
  double inside_messages = 0;
  int64_t server_peak_kib = -1;
};

// The processor time of this process so far (every thread), in seconds.
double OwnCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The set of cores this process may run on (the server it starts inherits it); empty when unknown.
cpu_set_t AllowedSet() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) CPU_ZERO(&set);
  return set;
}

// The cores this process may run on.
int32_t AllowedCores() {
  cpu_set_t set = AllowedSet();
  return std::max(CPU_COUNT(&set), 1);
}

// The time the cores of `set` ran processes so far (any process's, the hypervisor's steal included; not interrupts,
// among which the loopback traffic of this benchmark's own clients is counted), in seconds, from the per-core lines
// of /proc/stat; -1 when it cannot be read.
double CoresBusySeconds(const cpu_set_t& set) {
  std::FILE* file = std::fopen("/proc/stat", "r");
  if (file == nullptr) return -1;
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  uint64_t busy = 0;
  char line[512];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    // Only the per-core lines ("cpu<n> ..."), not the sum over all cores ("cpu  ...").
    if (std::strncmp(line, "cpu", 3) != 0 || line[3] < '0' || line[3] > '9') continue;
    int core = -1;
    // user nice system idle iowait irq softirq steal (guest time is counted in user already).
    unsigned long long t[8] = {};
    if (std::sscanf(line, "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &core, &t[0], &t[1], &t[2], &t[3], &t[4],
                    &t[5], &t[6], &t[7]) != 9) {
      continue;
    }
    if (core < 0 || core >= CPU_SETSIZE || !CPU_ISSET(core, &set)) continue;
    busy += t[0] + t[1] + t[2] + t[7];
  }
  std::fclose(file);
  return ticks_per_second > 0 ? static_cast<double>(busy) / static_cast<double>(ticks_per_second) : -1;
}

// The processors of `set` in ascending order.
std::vector<int> Processors(const cpu_set_t& set) {
  std::vector<int> processors;
  for (int p = 0; p < CPU_SETSIZE; ++p) {
    if (CPU_ISSET(p, &set)) processors.push_back(p);
  }
  return processors;
}

// Keeps the calling thread on `processor` alone.
void StayOn(int processor) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(processor, &one);
  pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

// The time one thread takes to wake another that sleeps on a word (futex) and to be woken by it again, over two,
// in microseconds: the two threads kept on `first` and `second` (the same processor or two). Every remote request
// is two such hand-overs (the request wakes the server's worker, the reply wakes the client), every lock handed on
// to a sleeping waiter one.
double HandOverMicroseconds(int first, int second) {
  constexpr uint32_t kRoundTrips = 200;
  std::atomic<uint32_t> word{0};
  // Each side waits for the value the other stores and wakes it with the next one.
  const auto play = [&word](int processor, uint32_t parity) {
    StayOn(processor);
    for (uint32_t i = 0; i < 2 * kRoundTrips; i += 2) {
      const uint32_t mine = i + parity;
      for (uint32_t seen = word.load(); seen != mine; seen = word.load()) WaitOnWord(word, seen, 1000);
      word.store(mine + 1);
      WakeWord(word);
    }
  };
  const Clock::time_point start = Clock::now();
  std::thread answering(play, second, 1u);
  std::thread opening(play, first, 0u);
  opening.join();
  answering.join();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / (2.0 * kRoundTrips);
}

// Whether `folder` lies in memory (tmpfs or ramfs): no write there waits for a disk.
bool InMemory(const std::string& folder) {
  struct statfs info {};
  if (statfs(folder.c_str(), &info) != 0) return false;
  return info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC;
}

// Where the rounds' folders go: ORVELLE_LOAD_BENCH_DIR, else /dev/shm when it is a writable folder in memory, else
// /tmp.
std::string FolderRoot() {
  const char* text = std::getenv("ORVELLE_LOAD_BENCH_DIR");
  if (text != nullptr && *text != '\0') return text;
  static const std::string fallback = [] {
    const std::string memory = "/dev/shm";
    std::error_code ignored;
    const bool usable = fs::is_directory(memory, ignored) && access(memory.c_str(), W_OK) == 0 && InMemory(memory);
    return usable ? memory : std::string("/tmp");
  }();
  return fallback;
}

// A private folder, removed with everything in it when the object goes.
class Folder {
 public:
  Folder() {
    std::string pattern = FolderRoot() + "/orvelle-load-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder in " + FolderRoot());
    path_ = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

Round RunRound(bool remote, int32_t clients, int32_t operations, uint32_t seed) {
  Folder root;
  const std::string data = root.path() + "/data";
  const std::string server_folder = root.path() + "/server";
  fs::create_directory(data);
  fs::create_directory(server_folder);
  load::MakeLoadTables(data, kCounters);
  const load::LoadPlan plan{.clients = clients, .operations = operations, .seed = seed, .counters = kCounters,
                            .max_blob = 3000, .timing = true};
  std::unique_ptr<bench::DbserverProcess> server;
  load::LoadTarget target{.folder = data};
  if (remote) {
    server = std::make_unique<bench::DbserverProcess>(ORVELLE_DBSERVER, server_folder, kAdminPassword,
                                                      "MaxWorkers=4096\n");
    target = {.port = server->main_port(), .user = "Loader", .password = "bench-load"};
    load::ServeLoadDatabase(server->admin_port(), kAdminPassword, data, target, static_cast<uint16_t>(clients));
  }
  load::LoadRun run(target, plan);
  const double server_cpu_before = server ? test_support::ReadProcessStats(server->pid()).cpu_seconds : 0;
  const double own_cpu_before = OwnCpuSeconds();
  const cpu_set_t cores = AllowedSet();
  const double cores_busy_before = CoresBusySeconds(cores);
  const Clock::time_point start = Clock::now();
  run.Start();
  const std::vector<load::ClientLog> logs = run.Join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cores_busy_after = CoresBusySeconds(cores);
  double cpu_seconds = OwnCpuSeconds() - own_cpu_before;
  test_support::ProcessStats server_stats;
  if (server) {
    server_stats = test_support::ReadProcessStats(server->pid());
    cpu_seconds += server_stats.cpu_seconds - server_cpu_before;
  }
  std::vector<int64_t> latencies;
  int64_t done = 0;
  int64_t inside_ns = 0;
  int64_t retries = 0;
  int64_t messages = 0;
  int64_t inside_messages = 0;
  for (const load::ClientLog& log : logs) {
    inside_ns += log.inside_transactions_ns;
    retries += log.retries;
    messages += log.messages_sent;
    inside_messages += log.messages_inside_transactions;
    if (log.error != 0) throw std::runtime_error("client " + std::to_string(log.client) + ": " + log.error_text);
    if (!log.faults.empty()) throw std::runtime_error(log.faults.front());
    done += log.operations_done;
    latencies.insert(latencies.end(), log.latencies_ns.begin(), log.latencies_ns.end());
  }
  Round round;
  round.ops_per_second = static_cast<double>(done) / seconds;
  round.cpu_ms_per_op = done > 0 ? cpu_seconds * 1000 / static_cast<double>(done) : 0;
  round.busy_cores = cpu_seconds / seconds;
  round.inside_share = static_cast<double>(inside_ns) / 1e9 / (seconds * clients);
  round.retries_per_op = done > 0 ? static_cast<double>(retries) / static_cast<double>(done) : 0;
  round.messages_per_op = done > 0 ? static_cast<double>(messages) / static_cast<double>(done) : 0;
  round.inside_messages = messages > 0 ? static_cast<double>(inside_messages) / static_cast<double>(messages) : 0;
  if (cores_busy_before >= 0 && cores_busy_after >= 0 && seconds > 0) {
    // Ours ran on these cores only; the rest of their busy time was others'. Ticks are coarse: never below 0.
    round.others_cores = std::max(0.0, (cores_busy_after - cores_busy_before - cpu_seconds) / seconds);
  }
  if (!latencies.empty()) {
    const size_t at = std::min(latencies.size() - 1, latencies.size() * 99 / 100);
    std::nth_element(latencies.begin(), latencies.begin() + static_cast<long>(at), latencies.end());
    round.p99_ms = static_cast<double>(latencies[at]) / 1e6;
  }
  if (server) round.server_peak_kib = server_stats.peak_resident_kib;
  return round;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

Figure Measure(bool remote, int32_t clients, int32_t operations, int32_t rounds) {
  std::vector<double> speeds;
  std::vector<double> tails;
  std::vector<double> cpu;
  std::vector<double> cores;
  std::vector<double> inside;
  std::vector<double> retries;
  std::vector<double> messages;
  std::vector<double> inside_messages;
  Figure figure;
  for (int32_t r = 0; r < rounds; ++r) {
    const Round round = RunRound(remote, clients, operations, 63 + static_cast<uint32_t>(r) * 1000);
    speeds.push_back(round.ops_per_second);
    tails.push_back(round.p99_ms);
    cpu.push_back(round.cpu_ms_per_op);
    cores.push_back(round.busy_cores);
    inside.push_back(round.inside_share);
    retries.push_back(round.retries_per_op);
    messages.push_back(round.messages_per_op);
    inside_messages.push_back(round.inside_messages);
    figure.server_peak_kib = std::max(figure.server_peak_kib, round.server_peak_kib);
    figure.others_cores = std::max(figure.others_cores, round.others_cores);
  }
  figure.ops_per_second = Median(speeds);
  figure.p99_ms = Median(tails);
  figure.cpu_ms_per_op = Median(cpu);
  figure.busy_cores = Median(cores);
  figure.inside_share = Median(inside);
  figure.retries_per_op = Median(retries);
  figure.messages_per_op = Median(messages);
  figure.inside_messages = Median(inside_messages);
  return figure;
}

int Run() {
  double load[1] = {0};
  getloadavg(load, 1);
  const int32_t operations = Setting("ORVELLE_LOAD_BENCH_OPERATIONS", 200);
  const int32_t rounds = Setting("ORVELLE_LOAD_BENCH_ROUNDS", 3);
  const int32_t cores = AllowedCores();
  const bool in_memory = InMemory(FolderRoot());
  std::printf("load benchmark: %d operations per client, median of %d rounds, load %.2f at the start, folders in %s "
              "(%s), %d cores\n",
              operations, rounds, load[0], FolderRoot().c_str(), in_memory ? "memory" : "disk", cores);
  const std::vector<int> processors = Processors(AllowedSet());
  if (processors.size() >= 2) {
    const double same = HandOverMicroseconds(processors[0], processors[0]);
    const double across = HandOverMicroseconds(processors[0], processors[1]);
    std::printf("hand-over to a sleeping thread: %.1f us on one processor, %.1f us to another (%.1f times); each "
                "remote request needs two, and 8 clients' pairs of threads spread over the processors\n",
                same, across, same > 0 ? across / same : 0);
  }
  std::printf("%8s  %14s %10s %10s %6s %9s %8s %7s %7s %9s  %14s %10s %10s %6s %9s %8s %7s  %12s %12s\n",
              "clients", "remote ops/s", "p99 ms", "cpu ms/op", "cores", "in trans", "retry/op", "others", "msg/op",
              "msg in tr", "local ops/s", "p99 ms", "cpu ms/op", "cores", "in trans", "retry/op", "others",
              "remote/local", "server peak");
  std::map<int32_t, Figure> remote;
  std::map<int32_t, Figure> local;
  for (int32_t clients : ClientCounts()) {
    remote[clients] = Measure(true, clients, operations, rounds);
    local[clients] = Measure(false, clients, operations, rounds);
    const Figure& r = remote[clients];
    const Figure& l = local[clients];
    std::printf("%8d  %14.0f %10.2f %10.3f %6.2f %8.1f%% %8.3f %7.2f %7.2f %8.1f%%  %14.0f %10.2f %10.3f %6.2f %8.1f%% "
                "%8.3f %7.2f  %12.2f %9lld MiB\n",
                clients, r.ops_per_second, r.p99_ms, r.cpu_ms_per_op, r.busy_cores, r.inside_share * 100,
                r.retries_per_op, r.others_cores, r.messages_per_op, r.inside_messages * 100, l.ops_per_second, l.p99_ms, l.cpu_ms_per_op, l.busy_cores,
                l.inside_share * 100, l.retries_per_op, l.others_cores, r.ops_per_second / l.ops_per_second,
                static_cast<long long>(r.server_peak_kib / 1024));
    std::fflush(stdout);
  }
  if (remote.count(1) != 0) {
    for (const auto& [clients, figure] : remote) {
      if (clients == 1) continue;
      std::printf("remote %d clients over 1: %.2f (local: %.2f)\n", clients,
                  figure.ops_per_second / remote[1].ops_per_second,
                  local[clients].ops_per_second / local[1].ops_per_second);
    }
    if (remote.count(8) != 0) {
      // What the processor time allows: every allowed core busy at 8 clients' processor time per operation.
      const auto ceiling = [cores](const Figure& eight, const Figure& one) {
        return eight.cpu_ms_per_op > 0 ? cores * 1000.0 / eight.cpu_ms_per_op / one.ops_per_second : 0;
      };
      std::printf("processor ceiling at 8 clients on %d cores, over 1 client: remote %.2f, local %.2f\n", cores,
                  ceiling(remote[8], remote[1]), ceiling(local[8], local[1]));
      const auto bound = [](const Figure& one) { return one.inside_share > 0 ? 1 / one.inside_share : 0; };
      std::printf("transactions' ceiling (1 over one client's share in transactions): remote %.2f, local %.2f\n",
                  bound(remote[1]), bound(local[1]));
      if (remote[1].inside_messages > 0) {
        std::printf("round trips' ceiling (1 over the share of one remote client's %.2f messages per operation sent "
                    "inside transactions, %.1f%%): %.2f\n",
                    remote[1].messages_per_op, remote[1].inside_messages * 100, 1 / remote[1].inside_messages);
      }
      const double ratio = remote[8].ops_per_second / remote[1].ops_per_second;
      const long processors = sysconf(_SC_NPROCESSORS_ONLN);
      if (processors > 0 && load[0] > static_cast<double>(processors)) {
        // Each of one client's requests then waits its turn on a busy processor, several per operation, while 8
        // clients overlap those waits: the ratio comes out higher than on a quiet machine.
        std::printf("the machine was busy (load %.2f on %ld processors at the start): one client's figure waits for "
                    "processor turns, which raises the ratio\n",
                    load[0], processors);
      }
      const double others = std::max(remote[1].others_cores, remote[8].others_cores);
      if (in_memory && others > kOthersLimit) {
        std::printf("goal: 8 remote clients >= 4.00 x the operations per second of one: %.2f, not judged: other "
                    "processes kept %.2f of this run's %d cores busy (more than %.1f), so one client's requests "
                    "waited for processor turns that 8 clients overlap; judged on cores nobody else uses\n",
                    ratio, others, cores, kOthersLimit);
      } else if (in_memory) {
        std::printf("goal: 8 remote clients >= 4.00 x the operations per second of one: %.2f, goal %s\n", ratio,
                    ratio >= 4.0 ? "met" : "not met");
      } else {
        std::printf("goal: 8 remote clients >= 4.00 x the operations per second of one: %.2f, not judged: the folders "
                    "are on a disk, whose syncs for the ForceFlush commits (one at a time per database) decide the "
                    "figures; judged with ORVELLE_LOAD_BENCH_DIR in memory (/dev/shm)\n",
                    ratio);
      }
    }
  }
  return 0;
}

}  // namespace
}  // namespace orvelle::db

int main() {
  try {
    return orvelle::db::Run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "load benchmark: %s\n", error.what());
    return 1;
  }
}
