// FieldLink: the tie between one control and one field of a data source's dataset, as the data-aware edits of
// the page "eBay-Einstellungen" use it.
//
// The link shows the field whenever the dataset's record or that field changes (the control's show handler runs)
// and writes the control's value into the field only after the user changed the control:
//
//   the user starts changing the control   BeginUserChange(): the dataset goes into edit mode (AutoEdit); false
//                                          when it cannot (inactive, read-only, refused): the control shows the
//                                          field again
//   the change is complete                 Commit(): the write handler puts the value into the field
//   the record is posted or scrolled       the dataset asks every link for its pending value (UpdateData): a
//                                          modified control writes it then
//   the record changes under the control   the show handler runs again and the modification is forgotten
//
// A value the user did not touch is never written, so showing a record never modifies it. Exceptions of the
// dataset (a refused edit, a value the field does not take) pass to the caller.
//
// Main thread only; the data source and the handlers' control must outlive the link.
#pragma once

#include <functional>
#include <string>

#include "platform/data/data_link.h"

namespace orvelle::data {
class TField;
}

namespace orvelle::app::window {

class FieldLink : public data::TDataLink {
 public:
  // Shows `field` (null: the dataset is closed or has no such field) in the control.
  using ShowHandler = std::function<void(const data::TField *field)>;
  // Writes the control's value into `field`; may raise (the value is refused).
  using WriteHandler = std::function<void(data::TField &field)>;

  FieldLink(std::string field_name, ShowHandler show, WriteHandler write = {});

  const std::string &FieldName() const { return field_name_; }
  // The field of the linked dataset; null while inactive or when the dataset has no such field.
  data::TField *Field() const;
  // The control holds a value the user changed that is not yet in the field.
  bool IsModified() const { return modified_; }

  // The user is changing the control: puts the dataset into edit mode. Returns false (after showing the field
  // again) when the record cannot be edited now. Raises what the dataset raises (EAbort when an edit is refused).
  bool BeginUserChange();
  // Writes a modified value into the field now (nothing when unmodified). Raises what the write handler raises;
  // the value then stays modified.
  void Commit();
  // Forgets a pending change and shows the field again.
  void Reset();

 protected:
  void ActiveChanged() override;
  void LayoutChanged() override;
  void RecordChanged(data::TField *field) override;
  void UpdateData() override;

 private:
  void Show();
  // Puts the dataset into edit mode without showing the record back over the user's value.
  bool EnterEdit();

  std::string field_name_;  // The field shown and written.
  ShowHandler show_;        // Shows the field in the control.
  WriteHandler write_;      // Writes the control's value (may be empty: a display-only control).
  bool modified_ = false;   // The user changed the control since the field was last shown or written.
  bool writing_ = false;    // The write handler or our own Edit() runs (its record change is not shown back).
};

}  // namespace orvelle::app::window
