/*
 * Feeds a load log to a Python script that applies it to in-memory sqlite3 tables, and splits what
 * the script prints into lines. The changes are applied in the order of the text, so the log must
 * list them in an order in which they could have happened. Bodies travel as hex and are hashed by
 * Python, which keeps the digests independent of the MD5 code used elsewhere in the tests.
 */
#include "db/server/tests/support/load_replay.h"

#include <gtest/gtest.h>

#include "platform/testing/python_oracle.h"

namespace orvelle::db::load {
namespace {

// Lines "I|id|name|qty|hex", "U|id|name|qty|hex", "D|id" and "C|id|amount" on standard input; the counters' number as
// the argument. Prints the rows as LoadTableLines does: the Body's MD5 in lower-case hex, "-" for none.
constexpr const char* kReplay = R"PY(
import hashlib, sqlite3, sys
counters = int(sys.argv[1])
db = sqlite3.connect(':memory:')
db.execute('CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, qty INTEGER NOT NULL, body BLOB NOT NULL)')
db.execute('CREATE TABLE counters (id INTEGER PRIMARY KEY, total INTEGER NOT NULL)')
db.executemany('INSERT INTO counters VALUES (?, 0)', [(i,) for i in range(1, counters + 1)])
for number, line in enumerate(sys.stdin.read().splitlines(), 1):
    f = line.split('|')
    if f[0] == 'I':
        db.execute('INSERT INTO items VALUES (?, ?, ?, ?)', (int(f[1]), f[2], int(f[3]), bytes.fromhex(f[4])))
        continue
    if f[0] == 'U':
        changed = db.execute('UPDATE items SET name = ?, qty = ?, body = ? WHERE id = ?',
                             (f[2], int(f[3]), bytes.fromhex(f[4]), int(f[1]))).rowcount
    elif f[0] == 'D':
        changed = db.execute('DELETE FROM items WHERE id = ?', (int(f[1]),)).rowcount
    elif f[0] == 'C':
        changed = db.execute('UPDATE counters SET total = total + ? WHERE id = ?', (int(f[2]), int(f[1]))).rowcount
    else:
        sys.exit('line %d: unknown change %r' % (number, line))
    if changed != 1:
        sys.exit('line %d: %r changed %d rows' % (number, line, changed))
lines = ['I|%d|%s|%d|%s' % (i, n, q, hashlib.md5(b).hexdigest() if b else '-')
         for i, n, q, b in db.execute('SELECT id, name, qty, body FROM items')]
lines += ['C|%d|%d' % row for row in db.execute('SELECT id, total FROM counters')]
sys.stdout.write(''.join(line + '\n' for line in sorted(lines)))
)PY";

}  // namespace

std::vector<std::string> SqliteReplayLines(const std::string& log_text, int32_t counters) {
  // The script sorts its lines as text: counters come before rows, and ID 10 before ID 2. Lines to
  // be compared with these need the same order.
  const std::string out = test_support::PythonOutput(kReplay, log_text, {std::to_string(counters)});
  std::vector<std::string> lines;
  size_t start = 0;
  // Each line ends at its newline, so "a\nb\n" gives two lines; text after the last newline is
  // dropped, and empty output gives no lines.
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(out.substr(start, end - start));
  }
  return lines;
}

}  // namespace orvelle::db::load
