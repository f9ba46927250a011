// TDBGrid: the model of a grid that shows the records of a dataset through a data source: a list of columns, each
// naming a field of the dataset, with a title caption and a pixel width, and a canvas that measures texts.
//
// A column's field is looked up by name in the data source's dataset whenever it is asked for, so a column whose
// field the dataset lacks (or a grid without data source or dataset) has none. The grid shows only the columns it
// was given (AddColumn, AddColumnsForFields).
//
// The data source is borrowed: a data source destroyed while the grid holds it clears the grid's reference.
//
// Thread safety: one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/controls/canvas.h"
#include "platform/rtl/component.h"

namespace orvelle::data {
class TDataSet;
class TDataSource;
class TField;
}  // namespace orvelle::data

namespace orvelle::controls {

class TDBGrid;

class TDBGridColumn {
 public:
  static constexpr int kDefaultWidth = 64;  // Pixels.

  TDBGridColumn(TDBGrid& grid, std::string field_name) : grid_(&grid), field_name_(std::move(field_name)) {}

  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(std::string value) { field_name_ = std::move(value); }
  // The field of the grid's dataset named FieldName (without case), or null.
  data::TField* Field() const;
  // The title set by SetTitleCaption, else the field's display label, else FieldName.
  std::string TitleCaption() const;
  void SetTitleCaption(std::string value) { title_caption_ = std::move(value); }
  int Width() const { return width_; }
  void SetWidth(int pixels) { width_ = pixels; }

 private:
  TDBGrid* grid_;               // The owning grid (borrowed).
  std::string field_name_;      // The field shown.
  std::string title_caption_;   // Empty: taken from the field.
  int width_ = kDefaultWidth;   // Pixels.
};

class TDBGrid : public rtl::Component {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TDBGrid", &rtl::Component::kClassInfo, &rtl::CreateInstance<TDBGrid>};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  explicit TDBGrid(rtl::Component* owner = nullptr) : rtl::Component(owner) {}
  ~TDBGrid() override;

  data::TDataSource* DataSource() const { return data_source_; }
  void SetDataSource(data::TDataSource* value);
  // The data source's dataset, or null.
  data::TDataSet* DataSet() const;

  TDBGridColumn& AddColumn(std::string field_name);
  // One column for every field of the dataset, in field order (nothing without a dataset).
  void AddColumnsForFields();
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  // Raises rtl::EListError "List index out of bounds (%d)" outside 0 .. ColumnCount() - 1.
  TDBGridColumn& Column(int index) const;
  void ClearColumns() { columns_.clear(); }

  TCanvas& Canvas() { return canvas_; }
  const TCanvas& Canvas() const { return canvas_; }

 protected:
  void Notification(rtl::Component* component, rtl::TOperation operation) override;

 private:
  data::TDataSource* data_source_ = nullptr;            // Borrowed; cleared when it is destroyed.
  std::vector<std::unique_ptr<TDBGridColumn>> columns_;  // In display order.
  TCanvas canvas_;                                       // Measures the grid's texts.
};

}  // namespace orvelle::controls
