// The filter expressions of TMemDataSet (see mem_dataset.h for the grammar).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/data/field_type.h"

namespace orvelle::data {

class TDataSet;

class MemFilter {
 public:
  // Parses `text` against the fields of `dataset`; raises "Ungültiger Filterausdruck: %s" for a syntax error and
  // "Das Feld '%s' wurde nicht gefunden" for an unknown field.
  MemFilter(std::string_view text, TFilterOptions options, const TDataSet& dataset);
  ~MemFilter();
  MemFilter(const MemFilter&) = delete;
  MemFilter& operator=(const MemFilter&) = delete;

  // Evaluates the expression on the record the dataset's fields read now.
  bool Evaluate() const;

  struct Node;

 private:
  std::unique_ptr<Node> root_;  // Expression tree.
  TFilterOptions options_;      // Case and partial-match options.
};

}  // namespace orvelle::data
