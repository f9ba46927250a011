// The cursor seam the controller hands to its modules: it tells the window's cursor and keeps
// MainModel::hourglass in step with what the window was last told.
#pragma once

#include "app/core/main_model.h"
#include "app/core/seams.h"

namespace orvelle::app {

class ModelCursor : public Cursor {
 public:
  // Borrows both; they outlive this object.
  ModelCursor(Cursor& inner, MainModel& model) : inner_(inner), model_(model) {}
  void SetHourglass(bool on) override {
    model_.hourglass = on;
    inner_.SetHourglass(on);
  }

 private:
  Cursor& inner_;     // The window's cursor.
  MainModel& model_;  // The controller's model.
};

}  // namespace orvelle::app
