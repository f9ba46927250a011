// Speed of the exporter writing a file, against what a user would write by hand.
//
// Exports the records of a TMemDataSet of ten mixed columns (the application's formats: "0", "0.00", "0.00 €",
// "dd/MM/yyyy hh:mm:ss", decimal comma) into a file (Execute) as CSV, fixed-width text (widths set), DIF and SYLK.
// The yardstick of each is a plain C loop over arrays of the same values that formats each line with snprintf into
// a buffer and writes it with fwrite, making the same bytes; beside it, fwrite of the finished bytes in 64 KiB
// blocks. All three end their file as the exporter does (flushed, data synced, renamed over the target). Prints each
// time and MB/s, the ratio exporter / plain loop (goal: at most 1.5), what a yield of the processor per record
// would add to the exporter's time (its record loop yields every few milliseconds instead), and the write() system
// calls the export made per 64 KiB written. Checks that the plain loop made the same bytes. Times are elapsed and
// CPU (the ratio's first figure is of CPU time, which a busy machine disturbs far less). Each figure is the best of
// three runs; ORVELLE_BENCH_RECORDS sets the number of records (default 100,000).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "export/tabula_ascii.h"
#include "export/tabula_writer.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/mem_dataset.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/testing/bench_clock.h"

namespace {

using namespace orvelle;

int Records() {
  const char* text = std::getenv("ORVELLE_BENCH_RECORDS");
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : 100000;
}

const char* const kCities[] = {"Berlin", "München", "Köln", "Hamburg"};
constexpr const char* kNotes[] = {"Bitte \"schnell\"; danke", "ok"};

// The values of record i, as the plain loop keeps them.
struct Values {
  std::vector<int> id, qty;
  std::vector<std::string> buyer;
  std::vector<int> city, note;  // Index into kCities / kNotes.
  std::vector<double> price, total;
  std::vector<int> year, month, day, hour, minute;
  std::vector<bool> paid;
  std::vector<long long> item;
};

Values MakeValues(int n) {
  Values v;
  for (int i = 0; i < n; ++i) {
    v.id.push_back(i);
    v.buyer.push_back("Käufer " + std::to_string(i % 977));
    v.city.push_back(i % 4);
    v.qty.push_back(i % 12);
    v.price.push_back(i * 0.37);
    v.total.push_back(i * 1.19);
    v.year.push_back(2026);
    v.month.push_back(1 + i % 12);
    v.day.push_back(1 + i % 28);
    v.hour.push_back(i % 24);
    v.minute.push_back(i % 60);
    v.paid.push_back(i % 3 == 0);
    v.item.push_back(110000000000LL + i);
    v.note.push_back(i % 10 == 0 ? 0 : 1);
  }
  return v;
}

std::unique_ptr<data::TMemDataSet> MakeTable(const Values& v) {
  auto ds = std::make_unique<data::TMemDataSet>("Sales");
  auto& defs = ds->FieldDefs();
  defs.Add("Id", data::ftInteger);
  defs.Add("Buyer", data::ftString, 40);
  defs.Add("City", data::ftString, 30);
  defs.Add("Qty", data::ftSmallint);
  defs.Add("Price", data::ftFloat);
  defs.Add("Total", data::ftCurrency);
  defs.Add("Sold", data::ftDateTime);
  defs.Add("Paid", data::ftBoolean);
  defs.Add("ItemNo", data::ftLargeint);
  defs.Add("Note", data::ftString, 60);
  ds->Open();
  for (std::size_t i = 0; i < v.id.size(); ++i) {
    ds->Append();
    ds->Fields()[0].SetAsInteger(v.id[i]);
    ds->Fields()[1].SetAsString(v.buyer[i]);
    ds->Fields()[2].SetAsString(kCities[v.city[i]]);
    ds->Fields()[3].SetAsInteger(v.qty[i]);
    ds->Fields()[4].SetAsFloat(v.price[i]);
    ds->Fields()[5].SetAsFloat(v.total[i]);
    ds->Fields()[6].SetAsDateTime(rtl::EncodeDateTime(v.year[i], v.month[i], v.day[i], v.hour[i], v.minute[i], 0, 0));
    ds->Fields()[7].SetAsBoolean(v.paid[i]);
    ds->Fields()[8].SetAsLargeInt(v.item[i]);
    ds->Fields()[9].SetAsString(kNotes[v.note[i]]);
    ds->Post();
  }
  return ds;
}

// Widths of the fixed-width text, by column.
const int kWidths[] = {8, 14, 10, 4, 10, 12, 19, 5, 14, 24};
const char* const kNames[] = {"Id", "Buyer", "City", "Qty", "Price", "Total", "Sold", "Paid", "ItemNo", "Note"};

void Configure(tabula::TTabulaASCII& e, data::TDataSet* ds, tabula::TTabulaASCIIType type) {
  e.SetDataSet(ds);
  e.SetExportType(type);
  e.SetAutoCalcColWidth(false);
  e.SetCSVComma(U';');
  e.SetCSVQuoteCaptions(false);
  e.SetAllowCaptions(false);
  e.SetAddBOM(false);
  e.ColumnsWidth().Clear();
  for (int i = 0; i < 10; ++i) e.ColumnsWidth().Add(std::string(kNames[i]) + "=" + std::to_string(kWidths[i]));
  tabula::TTabulaFormats& f = e.Formats();
  f.SetDecimalSeparator(U',');
  f.SetThousandSeparator(U'.');
  f.SetDateSeparator(U'.');
  f.SetTimeSeparator(U':');
  f.SetBooleanTrue("True");
  f.SetBooleanFalse("False");
  f.SetIntegerFormat("0");
  f.SetFloatFormat("0.00");
  f.SetDateTimeFormat("dd/MM/yyyy hh:mm:ss");
  f.SetCurrencyFormat("0.00 €");
}

// ---- The plain loop

// The texts the plain loop copies as they are, in the format's encoding.
struct Texts {
  std::vector<std::string> buyer, city, note;  // Quoted for CSV and DIF, ";" doubled for SYLK.
  std::string euro;                            // " €" in the encoding.
};

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string SylkText(const std::string& s) {
  std::string out;
  for (char c : s) out += c == ';' ? std::string(";;") : std::string(1, c);
  return out;
}

Texts MakeTexts(const Values& v, tabula::TTabulaASCIIType type) {
  const tabula::TTabulaCharsetType charset = type == tabula::etDIF    ? tabula::ectLocalOEM
                                             : type == tabula::etSYLK ? tabula::ectLocalANSI
                                                                      : tabula::ectUTF8;
  const auto prepare = [&](const std::string& s) {
    const std::string form = type == tabula::etSYLK ? SylkText(s) : type == tabula::etTXT ? s : Quoted(s);
    return tabula::EncodeText(form, charset);
  };
  Texts t;
  for (int i = 0; i < 977 && i < static_cast<int>(v.buyer.size()); ++i) t.buyer.push_back(prepare(v.buyer[i]));
  for (const char* c : kCities) t.city.push_back(prepare(c));
  for (const char* n : kNotes) t.note.push_back(prepare(n));
  t.euro = tabula::EncodeText(" €", charset);
  return t;
}

// "%.2f" with a decimal comma.
int Fixed2(char* out, std::size_t size, double value) {
  const int n = std::snprintf(out, size, "%.2f", value);
  for (int i = n - 1; i >= 0; --i) {
    if (out[i] == '.') {
      out[i] = ',';
      break;
    }
  }
  return n;
}

// Characters of a UTF-8 text.
int CharCount(const std::string& s) {
  return static_cast<int>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Pads `text` to `width` characters: left (text first), right (blanks first) or centred.
int Pad(char* out, const char* text, int bytes, int chars, int width, char align) {
  const int surplus = std::max(0, width - chars);
  const int left = align == 'R' ? surplus : align == 'C' ? surplus / 2 : 0;
  std::fill(out, out + left, ' ');
  std::copy(text, text + bytes, out + left);
  std::fill(out + left + bytes, out + bytes + surplus, ' ');
  return bytes + surplus;
}

// Ends a file as the exporter ends its own: flushed, its data synced, renamed over the target.
void Finish(FILE* out, const std::string& temporary, const std::string& target) {
  std::fflush(out);
  ::fdatasync(::fileno(out));
  std::fclose(out);
  std::rename(temporary.c_str(), target.c_str());
}

// Writes the records with snprintf and fwrite; the bytes the exporter writes.
void PlainLoop(const Values& v, const Texts& t, tabula::TTabulaASCIIType type, FILE* out) {
  char line[2048];
  char cell[10][128];
  int len[10];
  const std::size_t n = v.id.size();
  if (type == tabula::etDIF) {
    std::fprintf(out, "TABLE\r\n0,1\r\n\"\"\r\nVECTORS\r\n0,10\r\n\"\"\r\nTUPLES\r\n0,%zu\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n",
                 n);
  } else if (type == tabula::etSYLK) {
    std::fputs("ID;PVASCIIEXPORT\r\n", out);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& buyer = t.buyer[i % t.buyer.size()];
    const std::string& city = t.city[static_cast<std::size_t>(v.city[i])];
    const std::string& note = t.note[static_cast<std::size_t>(v.note[i])];
    len[0] = std::snprintf(cell[0], 128, "%d", v.id[i]);
    len[3] = std::snprintf(cell[3], 128, "%d", v.qty[i]);
    len[4] = Fixed2(cell[4], 128, v.price[i]);
    len[5] = Fixed2(cell[5], 128, v.total[i]);
    std::copy(t.euro.begin(), t.euro.end(), cell[5] + len[5]);
    len[5] += static_cast<int>(t.euro.size());
    cell[5][len[5]] = '\0';
    len[6] = std::snprintf(cell[6], 128, "%02d.%02d.%04d %02d:%02d:00", v.day[i], v.month[i], v.year[i], v.hour[i],
                           v.minute[i]);
    len[7] = std::snprintf(cell[7], 128, "%s", v.paid[i] ? "True" : "False");
    len[8] = std::snprintf(cell[8], 128, "%lld", v.item[i]);
    int used = 0;
    switch (type) {
      case tabula::etCSV:
        used = std::snprintf(line, sizeof line, "%s;%s;%s;%s;%s;%s;%s;%s;%s;%s\r\n", cell[0], buyer.c_str(),
                             city.c_str(), cell[3], cell[4], cell[5], cell[6], cell[7], cell[8],
                             note.c_str());
        break;
      case tabula::etTXT: {
        const char* texts[10] = {cell[0], buyer.c_str(), city.c_str(), cell[3], cell[4],
                                 cell[5], cell[6], cell[7], cell[8], note.c_str()};
        const int bytes[10] = {len[0], static_cast<int>(buyer.size()), static_cast<int>(city.size()), len[3], len[4],
                               len[5], len[6], len[7], len[8], static_cast<int>(note.size())};
        const int chars[10] = {len[0], CharCount(buyer), CharCount(city), len[3], len[4],
                               len[5] - 2, len[6], len[7], len[8], CharCount(note)};
        const char align[10] = {'R', 'L', 'L', 'R', 'R', 'R', 'L', 'C', 'R', 'L'};
        for (int c = 0; c < 10; ++c) {
          used += Pad(line + used, texts[c], bytes[c], chars[c], kWidths[c], align[c]);
          if (c < 9) line[used++] = ' ';
        }
        line[used++] = '\r';
        line[used++] = '\n';
        break;
      }
      case tabula::etDIF:
        used = std::snprintf(line, sizeof line,
                             "-1,0\r\nBOT\r\n0,%s\r\nV\r\n1,0\r\n%s\r\n1,0\r\n%s\r\n0,%s\r\nV\r\n0,%s\r\nV\r\n"
                             "0,%s\r\nV\r\n0,%s\r\nV\r\n1,0\r\n\"%s\"\r\n0,%s\r\nV\r\n1,0\r\n%s\r\n",
                             cell[0], buyer.c_str(), city.c_str(), cell[3], cell[4],
                             cell[5], cell[6], cell[7], cell[8], note.c_str());
        break;
      case tabula::etSYLK: {
        const unsigned long y = i + 1;
        used = std::snprintf(line, sizeof line,
                             "C;X1;Y%lu;K\"%s\"\r\nC;X2;Y%lu;K\"%s\"\r\nC;X3;Y%lu;K\"%s\"\r\nC;X4;Y%lu;K\"%s\"\r\n"
                             "C;X5;Y%lu;K\"%s\"\r\nC;X6;Y%lu;K\"%s\"\r\nC;X7;Y%lu;K\"%s\"\r\nC;X8;Y%lu;K\"%s\"\r\n"
                             "C;X9;Y%lu;K\"%s\"\r\nC;X10;Y%lu;K\"%s\"\r\n",
                             y, cell[0], y, buyer.c_str(), y, city.c_str(), y, cell[3], y, cell[4], y, cell[5], y, cell[6], y, cell[7],
                             y, cell[8], y, note.c_str());
        break;
      }
    }
    std::fwrite(line, 1, static_cast<std::size_t>(used), out);
  }
  if (type == tabula::etDIF) {
    std::fputs("-1,0\r\nEOD\r\n", out);
  } else if (type == tabula::etSYLK) {
    std::fputs("E\r\n", out);
  }
}

// ---- Measuring

// A run's elapsed time and the CPU time the process spent in it (user and system): on a machine that other programs
// keep busy, the elapsed time also counts their turns, the CPU time does not.
struct Timing {
  double elapsed = 1e100;
  double cpu = 1e100;
};

// The best of three runs, of each measure.
template <class Run>
Timing Best(Run run) {
  Timing best;
  for (int i = 0; i < 3; ++i) {
    const test_support::Timed once = test_support::Time(run, test_support::CpuOf::kProcess);
    best.cpu = std::min(best.cpu, once.cpu);
    best.elapsed = std::min(best.elapsed, once.elapsed);
  }
  return best;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The write() system calls this process has made so far (Linux's per-process I/O counters), or -1.
long WriteCalls() {
  std::ifstream in("/proc/self/io");
  std::string key;
  long value = 0;
  while (in >> key >> value) {
    if (key == "syscw:") return value;
  }
  return -1;
}

bool Measure(const char* name, tabula::TTabulaASCIIType type, const Values& v, data::TDataSet& ds) {
  const std::string exported_path = "/tmp/orvelle_export_bench_" + std::to_string(::getpid()) + ".out";
  const std::string plain_path = exported_path + ".plain";
  const std::string copy_path = exported_path + ".copy";
  tabula::TTabulaASCII exporter;
  Configure(exporter, &ds, type);
  exporter.SetFileName(exported_path);
  long writes = 0;
  const Timing exported_time = Best([&] {
    const long before = WriteCalls();
    exporter.Execute();
    writes = WriteCalls() - before;
  });
  const std::string exported = FileBytes(exported_path);
  const Texts texts = MakeTexts(v, type);
  const Timing plain_time = Best([&] {
    FILE* out = std::fopen((plain_path + ".tmp").c_str(), "wb");
    PlainLoop(v, texts, type, out);
    Finish(out, plain_path + ".tmp", plain_path);
  });
  const Timing copy_time = Best([&] {
    FILE* out = std::fopen((copy_path + ".tmp").c_str(), "wb");
    for (std::size_t at = 0; at < exported.size(); at += 65536) {
      std::fwrite(exported.data() + at, 1, std::min<std::size_t>(65536, exported.size() - at), out);
    }
    Finish(out, copy_path + ".tmp", copy_path);
  });
  const double yield_seconds = Best([&] {
    for (std::size_t i = 0; i < v.id.size(); ++i) std::this_thread::yield();
  }).elapsed;
  const bool same = FileBytes(plain_path) == exported;
  std::remove(exported_path.c_str());
  std::remove(plain_path.c_str());
  std::remove(copy_path.c_str());
  const double mb = static_cast<double>(exported.size()) / 1e6;
  std::printf("%s, %zu records, %.1f MB to a file\n", name, v.id.size(), mb);
  const auto line = [mb](const char* what, const Timing& t) {
    std::printf("  %-24s %7.3f s  %6.1f MB/s   CPU %7.3f s\n", what, t.elapsed, mb / t.elapsed, t.cpu);
  };
  line("exporter:", exported_time);
  line("plain snprintf + fwrite:", plain_time);
  line("fwrite of the bytes:", copy_time);
  std::printf("  write() calls per 64 KiB written by the exporter: %.2f\n",
              static_cast<double>(writes) / (static_cast<double>(exported.size()) / 65536.0));
  std::printf("  exporter / plain loop: %.2f in CPU time, %.2f elapsed (goal: at most 1.5)\n",
              exported_time.cpu / plain_time.cpu, exported_time.elapsed / plain_time.elapsed);
  std::printf("  a yield per record would add %.3f s = %.0f %% of the exporter's elapsed time\n", yield_seconds,
              100.0 * yield_seconds / exported_time.elapsed);
  if (!same) std::printf("  the plain loop's bytes differ from the exporter's!\n");
  return same;
}

}  // namespace

int main() {
  rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset());
  const Values values = MakeValues(Records());
  auto ds = MakeTable(values);
  bool ok = Measure("CSV", tabula::etCSV, values, *ds);
  ok = Measure("fixed-width text", tabula::etTXT, values, *ds) && ok;
  ok = Measure("DIF", tabula::etDIF, values, *ds) && ok;
  ok = Measure("SYLK", tabula::etSYLK, values, *ds) && ok;
  return ok ? 0 : 1;
}
