// schemagen: writes the C++ bindings of the Trading schema from the schema data file.
//
//   schemagen <schema data file> <output folder> <number of class sources>
//
// The output folder receives the headers and sources named in generated_files.h. Exit status 0 on success; on any
// error the message goes to standard error and the status is 1.
#include <charconv>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "ebay/schema/schema_catalogue.h"
#include "tools/schemagen/binding_plan.h"
#include "tools/schemagen/generated_files.h"
#include "tools/schemagen/header_emitter.h"
#include "tools/schemagen/output_folder.h"
#include "tools/schemagen/source_emitter.h"

namespace orvelle::schemagen {
namespace {

constexpr std::string_view kInUsePurpose =
    "// The classes of the Trading schema bindings that the application's calls reach: FetchToken, GetSessionID,\n"
    "// GetUser, GetItemTransactions, GetMyeBayBuying and GetSellerTransactions (request and response root elements\n"
    "// with their bases, element classes and list item classes), and the request header element.\n"
    "// Class records are constant data; objects are used by one thread at a time.\n";
constexpr std::string_view kOtherPurpose =
    "// Every class of the Trading schema bindings that trading_in_use.h does not declare.\n"
    "// Class records are constant data; objects are used by one thread at a time.\n";

// Loading and planning are finished before the first write, so a schema that cannot be planned
// leaves the output folder untouched.
void Generate(const std::string& schema_file, const std::string& folder, int source_count) {
  const ebay::SchemaCatalogue catalogue = ebay::SchemaCatalogue::LoadFromFile(schema_file);
  const BindingPlan plan = PlanBindings(catalogue, source_count);
  WriteIfChanged(folder, kForwardHeader, ForwardHeader(catalogue));
  WriteIfChanged(folder, kInUseHeader, DeclarationHeader(catalogue, plan.in_use, kInUsePurpose, {}));
  // Classes in this header may derive from classes in the first one, which must therefore be
  // included.
  WriteIfChanged(folder, kOtherHeader, DeclarationHeader(catalogue, plan.other, kOtherPurpose, {kInUseHeader}));
  WriteIfChanged(folder, kSchemaHeader, SchemaHeader());
  WriteIfChanged(folder, kCallListHeader, CallListHeader(plan));
  WriteIfChanged(folder, kTablesSource, TablesSource(catalogue, plan));
  // File names count from 1 and plan.sources from 0, so a count of 3 writes trading_classes_1.cpp
  // to trading_classes_3.cpp. A source without classes is still written, so the set of file names
  // depends only on the count.
  for (int i = 0; i < source_count; ++i) {
    WriteIfChanged(folder, ClassSourceName(i + 1), ClassSource(catalogue, plan.sources[static_cast<std::size_t>(i)]));
  }
}

}  // namespace
}  // namespace orvelle::schemagen

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: schemagen <schema data file> <output folder> <number of class sources>\n";
    return 1;
  }
  const std::string_view count_text(argv[3]);
  int source_count = 0;
  const auto [end, error] = std::from_chars(count_text.data(), count_text.data() + count_text.size(), source_count);
  // from_chars stops without an error at the first character that is not part of the number, so
  // the end must be compared too: "8x" yields 8 but is refused. Empty text, a leading "+" and a
  // value too large for int are reported through the error code.
  if (error != std::errc() || end != count_text.data() + count_text.size() || source_count < 1 || source_count > 64) {
    std::cerr << "schemagen: the number of class sources must be 1 to 64\n";
    return 1;
  }
  // Exceptions from loading, planning and writing all end here as one message and status 1. Files
  // written before the exception stay in the folder.
  try {
    orvelle::schemagen::Generate(argv[1], argv[2], source_count);
  } catch (const std::exception& e) {
    std::cerr << "schemagen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
