// Bindings between a page's controls and the values of the controller's model, on the window's sync rule
// (window_page.h): Show writes the model's value into the control only when the model changed since it was last
// shown, so a control the user is editing keeps its text; Take writes the control's value into the model only when
// the user changed it since it was last shown.
//
// A binding remembers two things: the model value it last showed and what the control held right after that (a
// control may normalise a value). Before its first Show a binding takes nothing.
//
// Main thread only. The controls and the model values are borrowed and outlive the bindings.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/main_model.h"

namespace orvelle::app::window {

bool SameValue(const CheckList &a, const CheckList &b);
bool SameValue(const ComboText &a, const ComboText &b);
template <typename T>
bool SameValue(const T &a, const T &b) {
  return a == b;
}

class ModelBinding {
 public:
  virtual ~ModelBinding() = default;
  // Model → control, when the model changed since the last Show.
  virtual void Show() = 0;
  // Control → model, when the user changed the control since the last Show or Take.
  virtual void Take() = 0;
};

// A binding of a value of type T through four functions: reading and writing the model's value, reading and
// writing the control's.
template <typename T>
class ValueBinding : public ModelBinding {
 public:
  struct Access {
    std::function<T()> model;                    // The model's value.
    std::function<void(const T &)> set_model;    // Stores a value the user gave.
    std::function<T()> control;                  // The control's value.
    std::function<void(const T &)> set_control;  // Shows a value.
  };
  explicit ValueBinding(Access access) : access_(std::move(access)) {}

  void Show() override {
    T value = access_.model();
    if (shown_ && SameValue(*shown_, value)) return;
    access_.set_control(value);
    shown_ = std::move(value);
    control_ = access_.control();
  }
  void Take() override {
    if (!shown_) return;
    T now = access_.control();
    if (SameValue(now, *control_)) return;
    access_.set_model(now);
    shown_ = now;
    control_ = std::move(now);
  }

 private:
  Access access_;
  std::optional<T> shown_;    // The model's value when last shown; none before the first Show.
  std::optional<T> control_;  // The control's value right after the last Show or Take.
};

// The bindings of one page, shown and taken together in the order they were added.
class ModelBindings {
 public:
  void Show() {
    for (auto &binding : bindings_) binding->Show();
  }
  void Take() {
    for (auto &binding : bindings_) binding->Take();
  }

  // A check box on a Boolean.
  void Bind(QCheckBox *control, bool &value);
  // A line edit on a text.
  void Bind(QLineEdit *control, std::string &value);
  // An editable combo box on its item list and text. Items are never changed by the user.
  void Bind(QComboBox *control, ComboText &value);
  // A fixed-list combo box: `items` (read from the model, never changed here) and the selected `index`.
  void BindIndex(QComboBox *control, const std::vector<std::string> &items, int &index);
  // A list of check boxes on a check list: the items' texts and check states, and the selected row.
  void Bind(QListWidget *control, CheckList &value);

  void Add(std::unique_ptr<ModelBinding> binding) { bindings_.push_back(std::move(binding)); }

 private:
  std::vector<std::unique_ptr<ModelBinding>> bindings_;  // In the order of adding.
};

// The check list a list widget shows, and showing one in it (its items checkable by the user; `extra_flags` are
// added to each item's flags).
CheckList ReadCheckList(const QListWidget &control);
void ShowCheckList(QListWidget &control, const CheckList &list, Qt::ItemFlags extra_flags = {});

}  // namespace orvelle::app::window
