/*
 * Moves a value between a control and a field, with two flags deciding which side wins: modified_
 * marks a user's value waiting for Commit, and writing_ mutes RecordChanged while the link itself
 * causes the change.
 */
#include "app/window/field_link.h"

#include "app/window/quiet_scope.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace orvelle::app::window {

FieldLink::FieldLink(std::string field_name, ShowHandler show, WriteHandler write)
    : field_name_(std::move(field_name)), show_(std::move(show)), write_(std::move(write)) {}

data::TField *FieldLink::Field() const {
  data::TDataSet *dataset = DataSet();
  if (!Active() || dataset == nullptr) return nullptr;
  return dataset->FindField(field_name_);
}

bool FieldLink::BeginUserChange() {
  data::TField *field = Field();
  if (field == nullptr || !write_ || !field->CanModify()) {
    Show();
    return false;
  }
  if (!EnterEdit()) {
    Show();
    return false;
  }
  modified_ = true;
  return true;
}

void FieldLink::Commit() {
  if (!modified_) return;
  data::TField *field = Field();
  if (field == nullptr || !write_) {
    Reset();
    return;
  }
  // The dataset may have left edit mode since BeginUserChange, so it is entered again before the
  // write.
  if (!EnterEdit()) {
    Reset();
    return;
  }
  Quiet quiet{writing_};
  write_(*field);
  modified_ = false;
}

bool FieldLink::EnterEdit() {
  if (Editing()) return true;
  // Without this guard a record change reported during Edit() would reach Reset and replace the
  // user's value.
  Quiet quiet{writing_};
  return Edit();
}

void FieldLink::Reset() {
  modified_ = false;
  Show();
}

void FieldLink::Show() {
  if (show_) show_(Field());
}

void FieldLink::ActiveChanged() { Reset(); }

void FieldLink::LayoutChanged() { Reset(); }

void FieldLink::RecordChanged(data::TField *field) {
  if (writing_) return;
  // A null field stands for the whole record.
  if (field == nullptr || field->FieldName() == field_name_) Reset();
}

void FieldLink::UpdateData() { Commit(); }

}  // namespace orvelle::app::window
