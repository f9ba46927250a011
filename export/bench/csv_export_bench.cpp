// Speed of a CSV export.
//
// Exports 100,000 records of ten mixed columns of a TMemDataSet as UTF-8 CSV (the application's formats) to a
// memory stream, and in the same run writes the same bytes with a plain loop over the dataset that formats each
// value with the runtime's formatters directly. Prints MB/s of both and the ratio of their times (goal: at most 3),
// the share of the per-record yield (which hands the processor to whatever else is runnable, so it costs more on
// a busy machine), and checks that both produced the same bytes. Both streams keep their memory between runs, so
// neither pays for fresh pages in the run that counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "export/tabula_ascii.h"
#include "export/wide_text.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/mem_dataset.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_datetime.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/streams.h"

namespace {

using namespace orvelle;
constexpr int kRecords = 100000;

std::unique_ptr<data::TMemDataSet> MakeTable() {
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
  const char* cities[] = {"Berlin", "München", "Köln", "Hamburg"};
  for (int i = 0; i < kRecords; ++i) {
    ds->Append();
    ds->Fields()[0].SetAsInteger(i);
    ds->Fields()[1].SetAsString("Käufer " + std::to_string(i % 977));
    ds->Fields()[2].SetAsString(cities[i % 4]);
    ds->Fields()[3].SetAsInteger(i % 12);
    ds->Fields()[4].SetAsFloat(i * 0.37);
    ds->Fields()[5].SetAsFloat(i * 1.19);
    ds->Fields()[6].SetAsDateTime(rtl::EncodeDateTime(2026, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 0, 0));
    ds->Fields()[7].SetAsBoolean(i % 3 == 0);
    ds->Fields()[8].SetAsLargeInt(110000000000LL + i);
    ds->Fields()[9].SetAsString(i % 10 == 0 ? "Bitte \"schnell\"; danke" : "ok");
    ds->Post();
  }
  return ds;
}

void Configure(tabula::TTabulaASCII& e, data::TDataSet* ds) {
  e.SetDataSet(ds);
  e.SetExportType(tabula::etCSV);
  e.SetCSVComma(U';');
  e.SetCSVQuoteCaptions(false);
  e.SetAllowCaptions(false);
  e.SetAddBOM(false);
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

// The same bytes, written by hand.
void PlainLoop(data::TDataSet& ds, rtl::Stream& out) {
  rtl::FormatSettings s = rtl::FormatSettings::GermanPreset();
  s.DecimalSeparator = ",";
  s.ThousandSeparator = ".";
  s.DateSeparator = ".";
  s.TimeSeparator = ":";
  std::string line;
  const auto quoted = [&line](const std::string& text) {
    line += tabula::WideTextQuote(text, U'"');
  };
  for (ds.First(); !ds.Eof(); ds.Next()) {
    line.clear();
    line += rtl::FormatFloat("0", ds.Fields()[0].AsLargeInt(), s);
    line += ';';
    quoted(ds.Fields()[1].AsString());
    line += ';';
    quoted(ds.Fields()[2].AsString());
    line += ';';
    line += rtl::FormatFloat("0", ds.Fields()[3].AsLargeInt(), s);
    line += ';';
    line += rtl::FormatFloat("0.00", ds.Fields()[4].AsFloat(), s);
    line += ';';
    line += rtl::FormatFloat("0.00 €", ds.Fields()[5].AsFloat(), s);
    line += ';';
    line += rtl::FormatDateTime("dd/MM/yyyy hh:mm:ss", ds.Fields()[6].AsDateTime(), s);
    line += ';';
    line += ds.Fields()[7].AsBoolean() ? "True" : "False";
    line += ';';
    line += rtl::FormatFloat("0", ds.Fields()[8].AsLargeInt(), s);
    line += ';';
    quoted(ds.Fields()[9].AsString());
    line += "\r\n";
    out.WriteBytes(line);
  }
}

template <class Run>
double BestSeconds(Run run) {
  double best = 1e100;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const auto end = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(end - start).count());
  }
  return best;
}

}  // namespace

int main() {
  rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset());
  auto ds = MakeTable();
  tabula::TTabulaASCII exporter;
  Configure(exporter, ds.get());

  rtl::MemoryStream exported;
  const double export_seconds = BestSeconds([&] {
    exported.SetSize(0);  // keeps the memory of the last run, as for the plain loop
    exporter.ExportToStream(exported);
  });
  rtl::MemoryStream plain;
  const double plain_seconds = BestSeconds([&] {
    plain.SetSize(0);
    PlainLoop(*ds, plain);
  });
  // The record loop yields the processor after every record; what that alone costs on this machine now.
  const double yield_seconds = BestSeconds([] {
    for (int i = 0; i < kRecords; ++i) std::this_thread::yield();
  });
  const double mb = static_cast<double>(exported.Size()) / 1e6;
  std::printf("CSV export of %d records, %.1f MB\n", kRecords, mb);
  std::printf("  exporter:   %.3f s, %.1f MB/s\n", export_seconds, mb / export_seconds);
  std::printf("  plain loop: %.3f s, %.1f MB/s\n", plain_seconds, mb / plain_seconds);
  std::printf("  time ratio (exporter / plain loop): %.2f (goal: at most 3)\n", export_seconds / plain_seconds);
  std::printf("  of the exporter's time, %d yields alone take %.3f s (ratio without them: %.2f)\n", kRecords,
              yield_seconds, (export_seconds - yield_seconds) / plain_seconds);
  if (exported.Bytes() != plain.Bytes()) {
    std::printf("  the two outputs differ!\n");
    return 1;
  }
  return 0;
}
