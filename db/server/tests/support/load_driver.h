// The load driver: N clients, one thread each, working at once on one database, through remote sessions on a
// server's main port or through local sessions of one engine in this process (the same work either way), each
// keeping a log of what it committed. Used by the load, SIGTERM and crash tests and by the load benchmark; it needs
// no test library.
//
// The database holds two tables (MakeLoadTables makes them):
//
//   LoadItems     field  name   type          index
//                 1      ID     INTEGER       ByID (primary, unique)
//                 2      Name   VARCHAR(20)   none
//                 3      Qty    INTEGER       none
//                 4      Body   BLOB memo     none
//   LoadCounters  1      ID     INTEGER       ByID (primary, unique)   rows 1 .. counters, Total 0 at the start
//                 2      Total  INTEGER       none
//
// Client c (0-based) owns the IDs of LoadItems from (c + 1) * kLoadKeySpan to (c + 2) * kLoadKeySpan - 1: nobody else
// writes there, so what it reads there must be exactly what it committed. The counter table is shared: a client
// adds 1 to a counter under the record's lock (read with its lock, written, unlocked), so no increment is lost.
// Each operation is one of (by a seeded random choice):
//   append      a new row through the cursor, its Body written through the BLOB calls (0 .. max_blob bytes)
//   modify      a row of its own read with its lock and written back with a new Name and Qty (sometimes Body)
//   delete      a row of its own
//   block read  its whole key range through a range and record blocks, compared with what it committed
//   sql         INSERT, UPDATE or DELETE with "?" parameters (the BLOB among them), its rows affected checked
//   transaction 1 to 4 cursor writes between StartTransaction (on LoadItems, or database-wide) and a commit, with
//               or without ForceFlush, or a rollback (then nothing of it is logged)
//   counter     one counter's increment
// A write that meets another client's lock (record lock 10258, table locks 10225/10227/10229, a record changed
// 8708) changed nothing: it is counted as a retry and the operation is tried again. Any other engine error ends the
// client: the error is kept, and the unit it was carrying out is logged as unknown (it may or may not have been
// carried out: 11276 says so of a request whose connection broke).
//
// Typical use:
//   MakeLoadTables(folder, 4);                        // before the server serves the folder as "Load"
//   LoadRun run({.port = main_port, .password = "geheim"}, {.clients = 16, .operations = 40});
//   run.Start();
//   ... run.OperationsDone() to wait for progress (SIGTERM or SIGKILL the server meanwhile) ...
//   std::vector<ClientLog> logs = run.Join();         // every client logged out, its engine closed
//   LoadLogText(logs) -> the committed changes as lines for a replay (load_replay.h)
//
// Thread safety: Start, Join and the destructor belong to one thread; OperationsDone and Stop may be called from
// any thread while the clients run.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvelle::db {
class TZODAVEEngineManager;
}

namespace orvelle::db::load {

inline constexpr const char* kLoadItems = "LoadItems";
inline constexpr const char* kLoadCounters = "LoadCounters";
inline constexpr int32_t kLoadKeySpan = 1'000'000;  // IDs of LoadItems each client owns.
inline constexpr int32_t kLoadNameLength = 20;

// Where the clients work.
struct LoadTarget {
  // Remote when port is not 0: the server's main port on 127.0.0.1, the user, its password and the database's
  // name on the server; encryption_password set: enciphered traffic with that password.
  uint16_t port = 0;
  std::string user = "Admin";
  std::string password{};
  std::string database = "Load";
  std::string encryption_password{};
  uint16_t timeout_seconds = 60;  // The remote session's TimeOut.
  // Local when port is 0: the folder every client opens as the database, each a session of one engine.
  std::string folder{};
};

// What the clients do.
struct LoadPlan {
  int32_t clients = 16;
  int32_t operations = 40;  // Per client; a retry does not count.
  uint32_t seed = 63;       // Client c draws from seed + c.
  int32_t counters = 4;     // Rows of LoadCounters (as MakeLoadTables made them).
  int32_t max_blob = 6000;  // Longest Body written, bytes.
  bool timing = false;      // Keep each operation's time (ClientLog::latencies_ns).
  bool force_flush_writes = false;  // Each session forces its flushes (ForceBufferFlush): single writes are then
                                    // logged as ForceFlush commits too.
};

enum class ChangeKind : uint8_t {
  kInsert,  // A new row of LoadItems.
  kUpdate,  // A row of LoadItems replaced by the values given (all of them).
  kDelete,  // A row of LoadItems deleted (only id).
  kCount,   // Counter id of LoadCounters raised by qty.
};

// One change to the database as the client carried it out.
struct Change {
  ChangeKind kind = ChangeKind::kInsert;
  int32_t id = 0;
  std::string name{};
  int32_t qty = 0;
  std::string body{};  // Empty: no value (null and empty read alike).
};

// What one commit made lasting: one write outside a transaction, or every write of a committed transaction.
struct Commit {
  std::vector<Change> changes;
  bool force_flush = false;  // Committed with ForceFlush (a transaction), or a single write of a session that
                             // forces its flushes; the crash test expects exactly these on disk.
};

struct ClientLog {
  int32_t client = 0;
  int32_t operations_done = 0;
  int32_t retries = 0;                  // Operations tried again after another client's lock.
  std::vector<Commit> committed;        // In the order the client saw them succeed.
  std::optional<Commit> unknown;        // The unit under way when an error ended the client.
  uint16_t error = 0;                   // The engine error that ended the client; 0: it ran its plan (or stopped).
  std::string error_text{};
  std::vector<std::string> faults{};    // What it found wrong (a read that differs from what it committed, rows
                                        // affected that differ): each is a failure of the server or the client.
  std::vector<int64_t> latencies_ns{};  // With LoadPlan::timing: each operation's time, retries included.
  int64_t inside_transactions_ns = 0;   // With LoadPlan::timing: the time from each StartTransaction's return to
                                        // its commit or rollback call, when its transaction locks are held (a
                                        // restricted one keeps every other writer off LoadItems, a database-wide
                                        // one off both tables).
  int64_t messages_sent = 0;            // With LoadPlan::timing on a remote target: the messages its session sent
                                        // (requests and answers to the server's callbacks; pings are off), one
                                        // round trip each for a request.
  int64_t messages_inside_transactions = 0;  // Of them, those sent from each StartTransaction's return up to and
                                             // with its commit or rollback: the round trips its transaction locks
                                             // last on the server.
};

class LoadRun {
 public:
  // Nothing runs before Start. A local target's engine is made here.
  LoadRun(const LoadTarget& target, const LoadPlan& plan);
  // Stops and joins the clients when Join was not called.
  ~LoadRun();
  LoadRun(const LoadRun&) = delete;
  LoadRun& operator=(const LoadRun&) = delete;

  // Starts one thread per client; each connects (remote), logs in and opens the database, then works.
  // REQUIRES: called once.
  void Start();
  // Operations finished by all clients so far.
  int64_t OperationsDone() const { return operations_done_.load(); }
  // Clients that have finished at least one operation.
  int32_t ClientsAtWork() const { return clients_at_work_.load(); }
  // Clients that have ended (their plan run, stopped, or ended by an error).
  int32_t ClientsEnded() const { return clients_ended_.load(); }
  // Asks each client to end after its current operation.
  void Stop() { stop_.store(true); }
  // Waits until every client has ended (logged out, its engine closed) and returns their logs, in client order.
  // REQUIRES: Start was called; called once.
  std::vector<ClientLog> Join();

 private:
  void RunClient(int32_t client);

  LoadTarget target_;
  LoadPlan plan_;
  std::unique_ptr<TZODAVEEngineManager> local_engine_;  // The local target's engine; null for a remote one.
  std::vector<std::thread> threads_;
  std::vector<ClientLog> logs_;                          // One per client, written by its thread only.
  std::atomic<int64_t> operations_done_{0};
  std::atomic<int32_t> clients_at_work_{0};
  std::atomic<int32_t> clients_ended_{0};
  std::atomic<bool> stop_{false};
  bool joined_ = false;
};

// Creates LoadItems and LoadCounters (rows 1 .. counters, Total 0) in `folder` through a local session of its own.
// Raises the engine's errors.
void MakeLoadTables(const std::string& folder, int32_t counters);

// The rows of both tables in `folder` as sorted lines, read through a local session of its own (a shared open,
// so also beside a running server):
//   "I|<ID>|<Name>|<Qty>|<MD5 of Body in lower-case hex, or - when it has none>"   per row of LoadItems
//   "C|<ID>|<Total>"                                                           per row of LoadCounters
std::vector<std::string> LoadTableLines(const std::string& folder);

// The committed changes of every log as lines, client by client in commit order (the order of clients does not
// matter: their key ranges are apart and counters only add):
//   "I|<ID>|<Name>|<Qty>|<Body in hex>"  "U|<ID>|<Name>|<Qty>|<Body in hex>"  "D|<ID>"  "C|<ID>|<amount>"
// with_unknown: each client's unknown unit too (after its commits).
std::string LoadLogText(const std::vector<ClientLog>& logs, bool with_unknown = false);

// "client <n> after <operations> operations: <error> <error text>" for each client an error ended, one per line (a
// test's failure message when a client ended before the test meant it to).
std::string EndedClientsText(const std::vector<ClientLog>& logs);

}  // namespace orvelle::db::load
