/*
 * Checks the path helpers as plain text functions, against tables of results and expected strings,
 * without creating any file. The helper calls run while a table is being built, so the loop after
 * it only compares finished strings and names a mismatch by its index. One test covers delimiters
 * and the in-memory database name, the other the removal and replacement of extensions.
 */
#include "db/lib/os/path_routines.h"

#include <gtest/gtest.h>

#include <string>

namespace orvelle::db {
namespace {

TEST(PathRoutines, Delimiters) {
  struct Case { std::string actual, expected; };
  // The singular helpers drop one delimiter, so "/data//" keeps a slash, while the plural ones
  // drop the whole run. An empty path stays empty and does not become the root "/".
  const Case cases[] = {
      {NormalizePathDelimiters("C:\\data\\sub/x"), "C:/data/sub/x"},
      {AddTrailingPathDelimiter(" /data "), "/data/"},
      {AddTrailingPathDelimiter("/data/"), "/data/"},
      {AddTrailingPathDelimiter(""), ""},
      {RemoveTrailingPathDelimiter("/data//"), "/data/"},
      {RemoveLeadingPathDelimiter("//data"), "/data"},
      {RemoveTrailingPathDelimiters("/data//\t"), "/data"},
      {RemoveLeadingPathDelimiters("\\/data"), "data"},
      {TrimPathDelimiters(" /data/sub/ "), "data/sub"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i;

  EXPECT_TRUE(IsDirectoryPath("data/sub"));
  EXPECT_TRUE(IsDirectoryPath("data\\sub"));
  EXPECT_FALSE(IsDirectoryPath("data"));
  for (const char* name : {"memory", "/Memory/", "\\Memory\\", "MEMORY", " Memory "})
    EXPECT_TRUE(IsInMemoryDatabaseName(name)) << name;
  EXPECT_FALSE(IsInMemoryDatabaseName("Memory2"));
}

TEST(PathRoutines, Extensions) {
  struct Case { std::string actual, expected; };
  // An empty extension argument removes whatever extension there is; a given one goes only if it
  // matches, regardless of case. A dot in a folder name does not count.
  const Case cases[] = {
      {RemoveFileExtension("/data.dir/table", ""), "/data.dir/table"},
      {RemoveFileExtension("C:\\data.dir\\table", ""), "C:\\data.dir\\table"},
      {RemoveFileExtension("Table.DAT", ".dat"), "Table"},
      {RemoveFileExtension("Table.DAT", ".idx"), "Table.DAT"},
      {RemoveFileExtension("Table.DAT", ""), "Table"},
      {RemoveFileExtension("Table", ".dat"), "Table"},
      {ForceFileExtension("backup.scb", ".scb", ".scf"), "backup.scf"},
      {ForceFileExtension("backup.SCB", ".scb", ".scf"), "backup.scf"},
      {ForceFileExtension(" backup ", ".scb", ".scf"), "backup.scf"},
      {ForceFileExtension("backup.txt", ".scb", ".scf"), "backup.txt.scf"},
      {ForceFileExtension("dir.scb/backup", ".scb", ".scf"), "dir.scb/backup.scf"},
      {ExtractFileBaseName("/db/Customer.dat", ".dat"), "Customer"},
      {ExtractFileBaseName("/db/Customer.dat", ""), "Customer"},
      {ExtractFileBaseName("Customer.idx", ".dat"), "Customer.idx"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i;
}

}  // namespace
}  // namespace orvelle::db
